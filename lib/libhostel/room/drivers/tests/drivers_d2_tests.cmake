# The KTSI, ACM, Mitel, Karel BCS, Matrix and Alcatel OXO drivers through the driver harness:
# requests in, the tasks of "taskspbxlink" and the queue signals out, against the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

set(_room_tests ${CMAKE_CURRENT_LIST_DIR}/../../tests)
corvel_add_testbed_test(NAME libhostel_drivers_d2_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ktsi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/acm_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mitel_test.cpp ${CMAKE_CURRENT_LIST_DIR}/karel_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/alcateloxo_test.cpp ${_room_tests}/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
if(NOT TARGET libhostel_drivers_d2_test)
  return()
endif()
target_include_directories(libhostel_drivers_d2_test PRIVATE ${_room_tests})
