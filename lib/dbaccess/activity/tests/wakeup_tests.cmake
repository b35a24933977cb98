# Wake-up calls, their lists and the wake-up log against the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_gtest(NAME dbaccess_wakeup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wakeupcall_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/wakeuplog_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../tests/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
target_include_directories(dbaccess_wakeup_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
target_compile_definitions(dbaccess_wakeup_test PRIVATE ACTIVITY_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
add_dependencies(dbaccess_wakeup_test minimongod)
