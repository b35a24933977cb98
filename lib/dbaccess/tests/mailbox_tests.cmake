# Mailbox, tenant and TessMail records: the parts without a server, and the records against
# the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()

corvel_add_gtest(NAME mailbox_parts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mailbox_parts_test.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib)

corvel_add_gtest(NAME mailbox_record_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mailbox_record_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mailbox_create_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mailbox_lookup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mailbox_tenant_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mailbox_pool_test.cpp
  LIBS corvel::dbaccess corvel::testsupport
  LABELS lib
  TIMEOUT 180)
add_dependencies(mailbox_record_test minimongod)
