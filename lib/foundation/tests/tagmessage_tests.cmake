# Tagged messages: binary form, text form and parser, message and result names.
corvel_add_gtest(NAME foundation_tagmessage_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tagmessage_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tagtextmessage_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/msgnames_test.cpp
  LIBS corvel::foundation
  LABELS lib)
