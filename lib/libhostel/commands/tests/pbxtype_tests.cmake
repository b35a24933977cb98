# The commands on hotels of every PBX link type, fault-free: answers, stored documents, PBX link
# tasks and the lines of declined hand-overs. One test per type.
corvel_add_testbed_test(NAME libhostel_pbxtype_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pbxtype_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pbxtype_ops.cpp
  LIBS corvel::libhostel corvel::platform)
# The same operations with each database command failing in turn: an answer of success stores
# what the fault-free run stores. One test per type; label sweep, as the other fault sweeps.
corvel_add_testbed_test(NAME libhostel_pbxtype_sweep_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pbxtype_sweep_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pbxtype_ops.cpp
  LIBS corvel::libhostel corvel::platform
  LABELS sweep
  TIMEOUT 900)
