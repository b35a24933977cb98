# Folder listings, file types and unique file names; a second process takes names from the same
# counter, and the kernel test helper holds the counter's mutex.
add_executable(plfile_test_helper ${CMAKE_CURRENT_LIST_DIR}/plfile_test_helper.cpp)
target_link_libraries(plfile_test_helper PRIVATE corvel::foundation)

corvel_add_gtest(NAME plfile_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plfile_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib
  PROGRAMS KERNEL_TEST_HELPER kernel_test_helper PLFILE_TEST_HELPER plfile_test_helper)
target_include_directories(plfile_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../platform/tests)
