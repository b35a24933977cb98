# Groups and members, and the mailbox task that deletes an emptied group mailbox, against the
# database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_gtest(NAME dbaccess_activity_groups_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/groups_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../../tests/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
target_include_directories(dbaccess_activity_groups_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
target_compile_definitions(dbaccess_activity_groups_test PRIVATE
  ACTIVITY_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
add_dependencies(dbaccess_activity_groups_test minimongod)

# The lease on a tenant's pool of group mailboxes.
corvel_add_gtest(NAME dbaccess_activity_grouppool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grouppool_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../../tests/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
target_include_directories(dbaccess_activity_grouppool_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
target_compile_definitions(dbaccess_activity_grouppool_test PRIVATE
  ACTIVITY_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
add_dependencies(dbaccess_activity_grouppool_test minimongod)
