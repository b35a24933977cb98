# The check-in command end to end on the hotel test bed.
corvel_add_testbed_test(NAME libhostel_checkin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/checkin_test.cpp
  LIBS corvel::libhostel)
