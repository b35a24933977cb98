# The emergency alert's channels on the hotel test bed with local Slack and SMS peers.
if(NOT TARGET corvel_notify_testenv)
  return()
endif()
corvel_add_testbed_test(NAME notify_eas_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eas_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tessmail_test.cpp
  LIBS corvel_notify_testenv)
