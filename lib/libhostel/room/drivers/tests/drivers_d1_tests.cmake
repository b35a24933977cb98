# The switch drivers of PBX types 101, 104/118, 119, 124, 125 and 127 through the driver harness:
# requests in, the tasks of "taskspbxlink" and their queue signals out, against the database
# stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_testbed_test(NAME libhostel_switchdrivers_a_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/aeonix_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/samsungscm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alcateloxe_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nortel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/toshiba_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
if(NOT TARGET libhostel_switchdrivers_a_test)
  return()
endif()
target_include_directories(libhostel_switchdrivers_a_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
