# Against the database stand-in: groups and members, and the mailbox task that deletes an emptied
# group mailbox (groups); the lease on a tenant's pool of group mailboxes (grouppool).
if(NOT TARGET corvel_testsupport)
  return()
endif()

foreach(_name groups grouppool)
  corvel_add_gtest(NAME dbaccess_activity_${_name}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_name}_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../../tests/dbtest_util.cpp
    LIBS corvel::dbaccess corvel::testsupport
    LABELS lib)
  target_include_directories(dbaccess_activity_${_name}_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
  target_compile_definitions(dbaccess_activity_${_name}_test PRIVATE
    ACTIVITY_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
  add_dependencies(dbaccess_activity_${_name}_test minimongod)
endforeach()
