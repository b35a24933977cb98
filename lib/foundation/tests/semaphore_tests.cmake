# Kernel-object wrappers and the bounded work queue, driven across processes with the kernel
# test helper of the platform layer.
corvel_add_gtest(NAME semaphore_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/semaphore_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workstack_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib)
target_include_directories(semaphore_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../platform/tests)
target_compile_definitions(semaphore_tests PRIVATE
  KERNEL_TEST_HELPER="$<TARGET_FILE:kernel_test_helper>")
add_dependencies(semaphore_tests kernel_test_helper)
