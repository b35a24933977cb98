# lodgefeed run as a program on the hotel test bed, its random choices with a seeded generator,
# and the demo job of ./setup.sh run against the build tree.
if(NOT TARGET corvel_testsupport)
  return()
endif()
corvel_hoteltestbed()
if(TARGET corvel_hoteltestbed AND CORVEL_HAVE_POCO_DATA)
  corvel_add_gtest(NAME lodgefeed_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_program_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_draws_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_registry_test.cpp
    LIBS corvel_lodgefeed_core corvel::hoteltestbed Poco::Data Poco::DataSQLite
    LABELS prog
    TIMEOUT 240
    PROGRAMS LODGEFEED_EXE lodgefeed)
  add_dependencies(lodgefeed_test minimongod)
endif()

if(TARGET minimongod)
  add_test(NAME lodgefeed_demo_job
    COMMAND /bin/bash ${CMAKE_CURRENT_LIST_DIR}/run_demo_test.sh ${PROJECT_SOURCE_DIR}/scripts/run-demo.sh
            ${CMAKE_BINARY_DIR})
  set_tests_properties(lodgefeed_demo_job PROPERTIES LABELS prog TIMEOUT 120)
endif()
