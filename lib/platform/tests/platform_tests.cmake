# Tests of the platform layer and the helper program they spawn.
add_executable(platform_test_helper ${CMAKE_CURRENT_LIST_DIR}/platform_test_helper.cpp)
target_link_libraries(platform_test_helper PRIVATE corvel::platform)

corvel_add_gtest(NAME platform_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/platform_profile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_time_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_process_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_crt_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_support_test.cpp
  LIBS corvel::platform corvel::testsupport
  LABELS lib
  ENV "LC_ALL=C"
  PROGRAMS PLATFORM_TEST_HELPER platform_test_helper)
