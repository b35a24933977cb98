# The update command on the hotel test bed: its dispatch, the switch, PMS and other-source paths
# and the guest update.
corvel_add_testbed_test(NAME libhostel_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
  LIBS corvel::libhostel corvel::platform)
