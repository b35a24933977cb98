# Tests of the Slack webhook record and sender against the database stand-in and local peers.
if(NOT TARGET corvel_notify_testenv)
  return()
endif()
corvel_add_gtest(NAME notify_slack_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/slack_test.cpp
  LIBS corvel_notify_testenv LABELS lib)

# The shared folders of the notification tests go when the process ends: a run in an empty
# temporary folder leaves it empty (what is left is listed, and removed).
add_test(NAME notify_tests_leave_no_folders
  COMMAND /bin/sh -c [=[
d=$(mktemp -d) || exit 1
TMPDIR=$d "$1" --gtest_filter=SlackTest.NothingToSendIs500:SlackTest.RecordReads >/dev/null
ran=$?
left=$(ls -A "$d")
rm -rf "$d"
[ -z "$left" ] || echo "left behind: $left"
[ $ran -eq 0 ] && [ -z "$left" ]
]=] sh $<TARGET_FILE:notify_slack_test>)
set_tests_properties(notify_tests_leave_no_folders PROPERTIES LABELS lib TIMEOUT 60)
