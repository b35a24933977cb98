# The update command on the hotel test bed: its dispatch, the switch, PMS and other-source paths
# and the guest update.
if(NOT TARGET corvel_testsupport)
  return()
endif()
corvel_hoteltestbed()
if(NOT TARGET corvel_hoteltestbed)
  return()
endif()

corvel_add_gtest(NAME libhostel_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
  LIBS corvel::libhostel corvel::hoteltestbed corvel::platform
  LABELS lib)
add_dependencies(libhostel_update_test minimongod)
