# Trace files: rotation by size and by day, several writers; driven through tracelog_child.
corvel_add_gtest(NAME logfile_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/logfile_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib
  TIMEOUT 300
  PROGRAMS TRACELOG_CHILD tracelog_child)
