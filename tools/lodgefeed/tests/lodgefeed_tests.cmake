# lodgefeed run as a program on the hotel test bed and its random choices with a seeded generator.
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
