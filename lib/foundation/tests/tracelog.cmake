# Trace logging: pure formatting in-process; every logging scenario in a tracelog_child process
# of its own (the log control exists once per process).
add_executable(tracelog_child ${CMAKE_CURRENT_LIST_DIR}/tracelog_child.cpp)
target_link_libraries(tracelog_child PRIVATE corvel::foundation)

corvel_add_gtest(NAME tracelog_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracelog_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib
  PROGRAMS TRACELOG_CHILD tracelog_child)
