# The environment shared by the notification tests.
if(NOT TARGET corvel_testsupport OR NOT TARGET corvel_https_testca)
  return()
endif()
add_library(corvel_notify_testenv STATIC
  ${CMAKE_CURRENT_LIST_DIR}/notify_test_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../../dbaccess/tests/dbtest_util.cpp)
target_include_directories(corvel_notify_testenv PUBLIC
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../../dbaccess/tests)
target_link_libraries(corvel_notify_testenv PUBLIC
  corvel::notify corvel::testsupport corvel::https_testca GTest::gtest Poco::NetSSL)
