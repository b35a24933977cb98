# The PBX link base driver and the driver factory through the driver harness: requests in, task
# documents out, against the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_testbed_test(NAME libhostel_pbxlink_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pbxlink_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
