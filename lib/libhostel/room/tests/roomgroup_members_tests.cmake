# A room's group joins, leaves and hand-overs on groups whose stored members are odd, against the
# database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_testbed_test(NAME libhostel_roomgroup_members_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomgroup_members_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
