# The check-out command end to end on the hotel test bed.
corvel_add_testbed_test(NAME libhostel_checkout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/checkout_test.cpp
  LIBS corvel::libhostel)
