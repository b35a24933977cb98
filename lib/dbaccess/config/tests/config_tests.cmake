# Tests of the configuration records against the database stand-in.
if(NOT TARGET corvel_testsupport)
  return()
endif()
set(_cfg_util ${CMAKE_CURRENT_LIST_DIR}/../../tests/dbtest_util.cpp)
set(_cfg_inc ${CMAKE_CURRENT_LIST_DIR}/../../tests)

foreach(_t pmslist hostel records configsection guestdid installpath)
  corvel_add_gtest(NAME dbaccess_config_${_t}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}_test.cpp ${_cfg_util}
    LIBS corvel::dbaccess corvel::testsupport
    LABELS lib)
  target_include_directories(dbaccess_config_${_t}_test PRIVATE ${_cfg_inc})
endforeach()

# A small program on the start-up values, run by the start-up test with no database.
add_executable(dbaccess_config_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
target_link_libraries(dbaccess_config_startup_probe PRIVATE corvel::dbaccess)
corvel_add_gtest(NAME dbaccess_config_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  LIBS corvel::testsupport corvel::platform
  LABELS lib
  PROGRAMS CONFIG_STARTUP_PROBE dbaccess_config_startup_probe)
