# Activity reports: exact texts and JSON, and the sender against a real PULL socket.
corvel_add_gtest(NAME activity_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/activity_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib
  ENV "TZ=UTC")
