# Kernel-object wrappers and the bounded work queue, driven across processes with the kernel
# test helper of the platform layer.
corvel_add_gtest(NAME semaphore_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/semaphore_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workstack_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib
  PROGRAMS KERNEL_TEST_HELPER kernel_test_helper)
target_include_directories(semaphore_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../platform/tests)
