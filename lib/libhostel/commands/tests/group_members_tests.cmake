# Commands that join, leave or hand over groups whose stored members are odd, on the hotel test bed.
corvel_add_testbed_test(NAME libhostel_group_members_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/group_members_test.cpp
  LIBS corvel::libhostel)
