# roomseed's bulk operations with a database command failing, on the hotel test bed (label sweep:
# the sanitizer pass, which reruns label lib, leaves them out).
corvel_add_testbed_test(NAME roomseed_sweep_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomseed_ops_support.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_sweep_test.cpp
  LIBS roomseed_core corvel::libhostel corvel::dbaccess Poco::Data Poco::DataSQLite
  LABELS sweep prog
  TIMEOUT 300)
