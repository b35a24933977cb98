corvel_add_gtest(NAME mask_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mask_test.cpp
  LIBS corvel::foundation
  LABELS lib)
