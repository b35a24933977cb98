# Data folder, version text, time and text helpers.
if(TARGET corvel::testsupport)
  corvel_add_gtest(NAME foundation_helpers_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/helpers_test.cpp
    LIBS corvel::foundation corvel::testsupport
    LABELS lib)
endif()
