# The guest room against the database stand-in and a message-server peer of the test's own.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_testbed_test(NAME libhostel_guestroom_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guestroom_test.cpp ${CMAKE_CURRENT_LIST_DIR}/guestroom_msg_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
