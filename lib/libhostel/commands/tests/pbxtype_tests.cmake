# The commands on hotels of every PBX link type, fault-free: answers, stored documents, PBX link
# tasks and the lines of declined hand-overs. One test per type.
corvel_add_testbed_test(NAME libhostel_pbxtype_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pbxtype_test.cpp
  LIBS corvel::libhostel corvel::platform)
