# Phone class-of-service state: PHONSTAT.INI in a data folder of the test's own, the mailbox
# through the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_gtest(NAME libhostel_phonecos_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/phonecos_test.cpp
  LIBS corvel::libhostel corvel::testsupport
  LABELS lib)
add_dependencies(libhostel_phonecos_test minimongod)
