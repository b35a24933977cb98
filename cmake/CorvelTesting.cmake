include(GoogleTest)

# corvel_add_gtest(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...] [TIMEOUT s]
#                  [PROGRAMS DEFINE target ...])
# One GoogleTest executable; its cases are registered with CTest one by one. Each PROGRAMS pair
# gives the test the path of a program it starts (DEFINE="path") and builds that program first.
function(corvel_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;PROGRAMS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  while(T_PROGRAMS)
    list(POP_FRONT T_PROGRAMS _define _program)
    target_compile_definitions(${T_NAME} PRIVATE ${_define}="$<TARGET_FILE:${_program}>")
    add_dependencies(${T_NAME} ${_program})
  endwhile()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  # The database driver's counters in shared memory stay off: a file of them left by a killed
  # process whose number comes round again makes the driver print a warning into the output of
  # the programs the tests start.
  list(APPEND T_ENV "MONGOC_DISABLE_SHM=1")
  list(APPEND _props ENVIRONMENT "${T_ENV}")
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${_props})
endfunction()
