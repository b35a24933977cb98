corvel_add_gtest(NAME plfunc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plfunc_test.cpp
  LIBS corvel::foundation
  LABELS lib)
