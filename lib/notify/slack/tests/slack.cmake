# Tests of the Slack webhook record and sender against the database stand-in and local peers.
if(NOT TARGET corvel_notify_testenv)
  return()
endif()
corvel_add_gtest(NAME notify_slack_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/slack_test.cpp
  LIBS corvel_notify_testenv LABELS lib)
