# ZeroMQ push sockets against a real PULL socket.
corvel_add_gtest(NAME zeromq_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zeromq_test.cpp
  LIBS corvel::foundation corvel::testsupport
  LABELS lib)
