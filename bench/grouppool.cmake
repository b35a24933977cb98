# Group pool takes, joins by name and check-outs by runs in processes of their own (1 and 20 of
# grouprun_test_helper on one tenant), beside another build's helper (CORVEL_BASELINE_GROUPRUN).
if(TARGET grouprun_test_helper AND TARGET minimongod AND TARGET corvel_testsupport AND TARGET corvel_dbaccess)
  add_executable(grouppool_bench ${CMAKE_CURRENT_LIST_DIR}/grouppool_bench.cpp)
  target_link_libraries(grouppool_bench PRIVATE corvel::dbaccess corvel::testsupport benchmark::benchmark)
  target_compile_definitions(grouppool_bench PRIVATE GROUPRUN_TEST_HELPER="$<TARGET_FILE:grouprun_test_helper>")
  add_dependencies(grouppool_bench minimongod grouprun_test_helper)
endif()
