# The wake-up command end to end on the hotel test bed: sets, cancels, results and the time rules.
corvel_add_testbed_test(NAME libhostel_wakeup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wakeup_test.cpp
  LIBS corvel::libhostel corvel::platform)
