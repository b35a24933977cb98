# Message-delivery tasks and activity, and emergency-alert reports, against the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_gtest(NAME dbaccess_mds_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mdsactivity_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/taskmds_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/reporteas_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/recordid_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../tests/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
target_include_directories(dbaccess_mds_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
target_compile_definitions(dbaccess_mds_test PRIVATE ACTIVITY_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
add_dependencies(dbaccess_mds_test minimongod)
