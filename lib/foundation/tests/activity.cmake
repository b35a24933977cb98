# Activity reports: exact texts and JSON, and the sender against a real PULL socket.
add_executable(activity_child ${CMAKE_CURRENT_LIST_DIR}/activity_child.cpp)
target_link_libraries(activity_child PRIVATE corvel::foundation)

corvel_add_gtest(NAME activity_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib
  ENV "TZ=UTC"
  PROGRAMS ACTIVITY_CHILD activity_child)
