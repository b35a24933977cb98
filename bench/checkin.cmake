# "Check in All" as the programs send it, over vacant rooms on the hotel test bed, against the
# floor of the database round trips one check-in makes.
if(TARGET corvel_libhostel AND TARGET minimongod AND COMMAND corvel_hoteltestbed)
  corvel_hoteltestbed()
  if(TARGET corvel_hoteltestbed)
    add_executable(checkin_bench ${CMAKE_CURRENT_LIST_DIR}/checkin_bench.cpp)
    target_link_libraries(checkin_bench PRIVATE corvel::libhostel corvel::hoteltestbed benchmark::benchmark)
    add_dependencies(checkin_bench minimongod)
  endif()
endif()
