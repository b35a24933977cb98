# The NEAX, Yeastar, Yeastar FIAS, Samsung OfficeServ, Panasonic KX-NS and Grandstream drivers
# through the driver harness: requests in, task documents out, against the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_testbed_test(NAME libhostel_drivers_stay_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/neax_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/yeastar_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/yeastarfias_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/samsungos_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panasonickxns_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/grandstream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/driver_harness.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
if(NOT TARGET libhostel_drivers_stay_test)
  return()
endif()
target_include_directories(libhostel_drivers_stay_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests)
