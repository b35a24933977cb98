# lodgefeed run as a program on the hotel test bed and its random choices with a seeded generator.
if(NOT TARGET corvel_testsupport)
  return()
endif()
corvel_hoteltestbed()
if(TARGET corvel_hoteltestbed AND CORVEL_HAVE_POCO_DATA)
  corvel_add_gtest(NAME lodgefeed_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_program_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_draws_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_registry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_roomnumbers_test.cpp
    LIBS corvel_lodgefeed_core corvel::hoteltestbed Poco::Data Poco::DataSQLite
    LABELS prog
    TIMEOUT 240
    PROGRAMS LODGEFEED_EXE lodgefeed)
  add_dependencies(lodgefeed_test minimongod)
  # The bulk runs with the database failing one command (sampled): labelled sweep as well as
  # prog, so each case is registered here.
  add_executable(lodgefeed_sweep_test ${CMAKE_CURRENT_LIST_DIR}/lodgefeed_sweep_test.cpp)
  target_link_libraries(lodgefeed_sweep_test PRIVATE corvel::hoteltestbed corvel::libhostel corvel::dbaccess
    Poco::MongoDB Poco::Data Poco::DataSQLite GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(lodgefeed_sweep_test PRIVATE LODGEFEED_EXE="$<TARGET_FILE:lodgefeed>")
  add_dependencies(lodgefeed_sweep_test lodgefeed minimongod)
  foreach(_case CheckInEveryRoom CheckOutEveryRoom RandomizeWithWakeupCallsAndInventory
                DatabaseGoneWhileARoomIsUnderWay)
    add_test(NAME LodgefeedSweep.${_case} COMMAND lodgefeed_sweep_test --gtest_filter=LodgefeedSweep.${_case})
    set_tests_properties(LodgefeedSweep.${_case} PROPERTIES LABELS "prog;sweep" TIMEOUT 300)
  endforeach()
endif()
