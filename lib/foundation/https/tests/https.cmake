# Test CA helpers, shared with the tests of the HTTPS clients.
add_library(corvel_https_testca STATIC ${CMAKE_CURRENT_LIST_DIR}/support/test_ca.cpp)
add_library(corvel::https_testca ALIAS corvel_https_testca)
target_include_directories(corvel_https_testca PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(corvel_https_testca PUBLIC Poco::NetSSL Poco::Net PRIVATE OpenSSL::Crypto)

corvel_add_gtest(NAME https_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/https_client_test.cpp
  LIBS corvel::https corvel::https_testca Poco::Net Poco::NetSSL
  LABELS lib)
