# The hospitality-server client against line peers of the test's own, the request events and the
# command frame on the hotel test bed.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_gtest(NAME libhostel_ipcs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipcsclient_test.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)

corvel_add_testbed_test(NAME libhostel_commands_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventapi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/command_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/trace_lines_test.cpp ${CMAKE_CURRENT_LIST_DIR}/stored_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/undecodable_test.cpp
  LIBS corvel::libhostel)
