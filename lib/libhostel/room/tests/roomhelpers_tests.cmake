# Room and group helpers against the database stand-in and a message-server peer.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_testbed_test(NAME libhostel_roomhelpers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomhelpers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
