# The emergency alert's channels on the hotel test bed with local Slack and SMS peers.
if(NOT TARGET corvel_notify_testenv)
  return()
endif()
corvel_hoteltestbed()
if(NOT TARGET corvel_hoteltestbed)
  return()
endif()
corvel_add_gtest(NAME notify_eas_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eas_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tessmail_test.cpp
  LIBS corvel_notify_testenv corvel::hoteltestbed LABELS lib)
add_dependencies(notify_eas_test minimongod)
