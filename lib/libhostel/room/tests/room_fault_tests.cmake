# The room layer under database faults: fault sweeps over the group operations, the drivers' entry
# points and the room constructor, against the database stand-in. Label sweep: run once, not again
# by the sanitizer pass.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_testbed_test(NAME libhostel_room_fault_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_fault_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS sweep)
