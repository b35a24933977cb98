# Room-layer tests through the driver harness, against the database stand-in and a message-server
# peer, one program each:
#   pbxlink           the PBX link base driver and the driver factory: requests in, task documents out
#   roomhelpers       room and group helpers
#   roomgroup_members group joins, leaves and hand-overs on groups whose stored members are odd
#   room_fault        fault sweeps over the group operations, the drivers' entry points and the room
#                     constructor (label sweep: run once, not again by the sanitizer pass)
# grouprun_test_helper is one run of group operations in a process of its own, for the tests that
# race several processes on one hotel:
#   grouprace         three such runs released together, round after round, on pool group
#                     mailboxes (label race: many rounds, kept out of the sanitizer pass)
if(NOT TARGET corvel_testsupport)
  return()
endif()

add_executable(grouprun_test_helper ${CMAKE_CURRENT_LIST_DIR}/grouprun_test_helper.cpp)
target_link_libraries(grouprun_test_helper PRIVATE corvel::libhostel)

foreach(_entry pbxlink:lib roomhelpers:lib roomgroup_members:lib room_fault:sweep)
  string(REPLACE ":" ";" _entry "${_entry}")
  list(GET _entry 0 _name)
  list(GET _entry 1 _label)
  corvel_add_testbed_test(NAME libhostel_${_name}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_name}_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
    LIBS corvel::libhostel corvel::testsupport
    LABELS ${_label})
endforeach()

# Three runs of grouprun_test_helper, each a process of its own, released together for hundreds of
# rounds on one hotel (label race).
corvel_add_testbed_test(NAME libhostel_grouprace_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grouprace_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS race
  PROGRAMS GROUPRUN_TEST_HELPER grouprun_test_helper)

# Three runs of grouprun_test_helper start and join one group by name while a hold-back proxy
# keeps one run's mailbox writes back (label race).
corvel_add_testbed_test(NAME libhostel_grouphold_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grouphold_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS race
  PROGRAMS GROUPRUN_TEST_HELPER grouprun_test_helper)

# A run whose write under the group pool lease is held back past the lease time while other runs
# take the lease over (label race).
corvel_add_testbed_test(NAME libhostel_groupfence_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/groupfence_test.cpp ${CMAKE_CURRENT_LIST_DIR}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS race
  PROGRAMS GROUPRUN_TEST_HELPER grouprun_test_helper)
