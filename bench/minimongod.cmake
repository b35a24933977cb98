# Database stand-in: round trips per second through libmongoc (ping, find by _id, $set upsert).
if(TARGET minimongod AND TARGET corvel_testsupport)
  add_executable(minimongod_bench ${CMAKE_CURRENT_LIST_DIR}/minimongod_bench.cpp)
  target_link_libraries(minimongod_bench PRIVATE corvel::testsupport PkgConfig::MONGOC PkgConfig::BSON
    benchmark::benchmark)
  add_dependencies(minimongod_bench minimongod)
endif()
