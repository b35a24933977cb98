# The check-out command end to end on the hotel test bed.
if(NOT TARGET corvel_testsupport)
  return()
endif()
corvel_hoteltestbed()
if(NOT TARGET corvel_hoteltestbed)
  return()
endif()

corvel_add_gtest(NAME libhostel_checkout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/checkout_test.cpp
  LIBS corvel::libhostel corvel::hoteltestbed
  LABELS lib)
add_dependencies(libhostel_checkout_test minimongod)
