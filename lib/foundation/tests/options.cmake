corvel_add_gtest(NAME foundation_options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_test.cpp
  LIBS corvel::foundation
  LABELS lib)
