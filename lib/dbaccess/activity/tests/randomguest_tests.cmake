# The random guest generator on small SQLite files made by the test.
if(NOT TARGET corvel_testsupport OR NOT CORVEL_HAVE_POCO_DATA)
  return()
endif()
corvel_add_gtest(NAME dbaccess_activity_randomguest_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/randomguest_test.cpp
  LIBS corvel::dbaccess corvel::testsupport Poco::Data Poco::DataSQLite
  LABELS lib)
