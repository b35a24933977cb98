# libFuzzer target for the text form of tagged messages; built only with -DCORVEL_BUILD_FUZZ=ON
# and clang. The CTest test runs it for a bounded time (label fuzz).
if(NOT CORVEL_BUILD_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(STATUS "corvel: fuzz targets need clang; skipping tagtext_fuzz")
  return()
endif()

set(_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
# The message sources are compiled into the target so that libFuzzer's coverage sees them.
add_executable(tagtext_fuzz
  ${_fuzz_dir}/tagtext_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/tagmessage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/tagtextmessage.cpp)
target_include_directories(tagtext_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(tagtext_fuzz PRIVATE corvel::platform)
target_compile_options(tagtext_fuzz PRIVATE
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(tagtext_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
add_dependencies(fuzzers tagtext_fuzz)

# New inputs go to the build folder; the seeds in the source tree are only read.
set(_fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/tagtext_corpus)
file(MAKE_DIRECTORY ${_fuzz_corpus})
add_test(NAME foundation_tagtext_fuzz
  COMMAND tagtext_fuzz -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=4096
          -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/tagtext_fuzz_
          ${_fuzz_corpus} ${_fuzz_dir}/corpus)
set_tests_properties(foundation_tagtext_fuzz PROPERTIES LABELS fuzz TIMEOUT 180)
