# Trace logging throughput and the cost of one call, beside spdlog (a benchmark-only dependency).
find_package(spdlog QUIET)
if(TARGET corvel::foundation AND TARGET spdlog::spdlog)
  add_executable(tracelog_bench ${CMAKE_CURRENT_LIST_DIR}/tracelog_bench.cpp)
  target_link_libraries(tracelog_bench PRIVATE corvel::foundation spdlog::spdlog benchmark::benchmark)
elseif(TARGET corvel::foundation)
  message(STATUS "corvel: skipping tracelog_bench: spdlog not found")
endif()
