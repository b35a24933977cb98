# Record layer: reads by id and $set upsert writes per second through the pool, beside raw
# libmongoc doing the same against the same minimongod.
if(TARGET corvel_dbaccess AND TARGET minimongod AND TARGET corvel_testsupport)
  add_executable(dbaccess_bench ${CMAKE_CURRENT_LIST_DIR}/dbaccess_bench.cpp)
  target_link_libraries(dbaccess_bench PRIVATE corvel::dbaccess corvel::testsupport benchmark::benchmark)
  add_dependencies(dbaccess_bench minimongod)
endif()
