# Message-server client against a peer of the test's own.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_gtest(NAME libhostel_msgserver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/msgserver_test.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
