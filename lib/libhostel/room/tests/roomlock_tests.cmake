# The per-room step lock between threads of one process and against a second process (a helper
# that takes the lock of a room and keeps it until told).
if(NOT TARGET corvel_testsupport)
  return()
endif()

add_executable(roomlock_test_helper ${CMAKE_CURRENT_LIST_DIR}/roomlock_test_helper.cpp)
target_link_libraries(roomlock_test_helper PRIVATE corvel::libhostel)

corvel_add_gtest(NAME libhostel_roomlock_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomlock_test.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib
  PROGRAMS ROOMLOCK_TEST_HELPER roomlock_test_helper)
target_include_directories(libhostel_roomlock_test PRIVATE ${CMAKE_SOURCE_DIR}/lib/platform/tests)
