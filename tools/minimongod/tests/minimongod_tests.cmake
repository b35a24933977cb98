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

# libFuzzer target for the wire codec and the commands behind it; built only with
# -DCORVEL_BUILD_FUZZ=ON and clang. The CTest test runs it for a bounded time (label fuzz).
if(CORVEL_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_mm_src ${CMAKE_CURRENT_LIST_DIR}/../src)
  add_executable(minimongod_wire_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/wire_fuzz.cpp
    ${_mm_src}/bsonutil.cpp ${_mm_src}/expr.cpp ${_mm_src}/query.cpp ${_mm_src}/update.cpp ${_mm_src}/store.cpp
    ${_mm_src}/engine.cpp ${_mm_src}/wire.cpp)
  target_include_directories(minimongod_wire_fuzz PRIVATE ${_mm_src})
  target_link_libraries(minimongod_wire_fuzz PRIVATE PkgConfig::BSON Threads::Threads)
  target_compile_options(minimongod_wire_fuzz PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(minimongod_wire_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  add_dependencies(fuzzers minimongod_wire_fuzz)
  set(_mm_corpus ${CMAKE_CURRENT_BINARY_DIR}/wire_fuzz_corpus)
  file(MAKE_DIRECTORY ${_mm_corpus})
  add_test(NAME minimongod_wire_fuzz
    COMMAND minimongod_wire_fuzz -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=4096
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/wire_fuzz_
            ${_mm_corpus} ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
  set_tests_properties(minimongod_wire_fuzz PROPERTIES LABELS fuzz TIMEOUT 180)
endif()
