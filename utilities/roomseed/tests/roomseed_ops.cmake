# roomseed's operations without widgets, on the hotel test bed.
corvel_add_testbed_test(NAME roomseed_ops_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomseed_ops_support.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_ops_senders_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_ops_bulk_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_ops_creation_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_ops_occupancy_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_ops_lock_test.cpp
  LIBS roomseed_core corvel::libhostel corvel::dbaccess Poco::Data Poco::DataSQLite)
