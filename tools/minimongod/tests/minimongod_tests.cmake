# Tests of the database stand-in: conformance through libmongoc, faults, and an independent
# client (pymongo).
if(NOT TARGET corvel_testsupport)
  return()
endif()

add_library(minimongod_testutil STATIC ${CMAKE_CURRENT_LIST_DIR}/mongo_test_util.cpp)
target_include_directories(minimongod_testutil PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(minimongod_testutil PUBLIC PkgConfig::MONGOC PkgConfig::BSON GTest::gtest)

corvel_add_gtest(NAME minimongod_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conformance_test.cpp
  LIBS minimongod_testutil corvel::testsupport
  LABELS lib)

corvel_add_gtest(NAME minimongod_fault_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fault_test.cpp
  LIBS minimongod_testutil corvel::testsupport corvel::minimongod_core
  LABELS lib
  TIMEOUT 180)

# The independent client runs under the system interpreter, where Debian's pymongo lives.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/pymongo_check.py)
add_test(NAME minimongod_pymongo
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/pymongo_check.py $<TARGET_FILE:minimongod>)
set_tests_properties(minimongod_pymongo PROPERTIES LABELS lib TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()

corvel_add_gtest(NAME minimongod_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_test.cpp
  LIBS minimongod_testutil corvel::testsupport corvel::minimongod_core
  LABELS lib
  TIMEOUT 180)
