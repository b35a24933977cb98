# Tests of the kernel objects, with the helper process they drive as a second holder.
add_executable(kernel_test_helper ${CMAKE_CURRENT_LIST_DIR}/kernel_test_helper.cpp)
target_link_libraries(kernel_test_helper PRIVATE corvel::platform)

corvel_add_gtest(NAME kernel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel_test.cpp
  LIBS corvel::platform corvel::testsupport
  LABELS lib
  PROGRAMS KERNEL_TEST_HELPER kernel_test_helper)
