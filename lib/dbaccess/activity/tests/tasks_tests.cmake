# Task queue records (shared task layout, PBX link tasks) and the guest record against the
# database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()
set(_act_util ${CMAKE_CURRENT_LIST_DIR}/../../tests/dbtest_util.cpp)
set(_act_inc ${CMAKE_CURRENT_LIST_DIR}/../../tests)

foreach(_t tasks pbxlinkrequest guestdb)
  corvel_add_gtest(NAME dbaccess_activity_${_t}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}_test.cpp ${_act_util}
    LIBS corvel::dbaccess corvel::testsupport
    LABELS lib)
  target_include_directories(dbaccess_activity_${_t}_test PRIVATE ${_act_inc})
  target_compile_definitions(dbaccess_activity_${_t}_test PRIVATE
    ACTIVITY_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
  add_dependencies(dbaccess_activity_${_t}_test minimongod)
endforeach()
