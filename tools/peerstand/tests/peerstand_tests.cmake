# The stand-in peers answering the real clients of the libraries (message-server requests, the
# commands' notices and wake-up calls, the activity sender) on the hotel test bed.
if(NOT TARGET corvel_testsupport OR NOT TARGET corvel::libhostel)
  return()
endif()
corvel_hoteltestbed()
if(NOT TARGET corvel_hoteltestbed)
  return()
endif()
corvel_add_gtest(NAME peerstand_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/peerstand_test.cpp
  LIBS corvel_peerstand_core corvel::libhostel corvel::hoteltestbed
  LABELS prog
  PROGRAMS PEERSTAND_EXE peerstand)
add_dependencies(peerstand_test minimongod)
