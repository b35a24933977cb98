corvel_add_gtest(NAME dbaccess_filters_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filters_test.cpp
  LIBS corvel::dbaccess
  LABELS lib)
corvel_add_gtest(NAME dbaccess_fields_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fields_test.cpp
  LIBS corvel::dbaccess
  LABELS lib)
corvel_add_gtest(NAME dbaccess_bsonconvert_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bsonconvert_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
corvel_add_gtest(NAME dbaccess_record_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
corvel_add_gtest(NAME dbaccess_pool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
corvel_add_gtest(NAME dbaccess_search_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)
corvel_add_gtest(NAME dbaccess_read_outcome_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/read_outcome_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dbtest_util.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib
  TIMEOUT 300)
add_dependencies(dbaccess_read_outcome_test minimongod)
