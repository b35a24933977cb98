# roomseed's dialogs offscreen: the progress window alone, then the main dialog and the program on
# the hotel test bed (tenants, data folder and trace files of the test's own).
if(NOT TARGET roomseed_ui)
  return()
endif()

corvel_add_gtest(NAME roomseed_ui_progress_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomseed_ui_progress_test.cpp
  LIBS roomseed_ui Qt6::Test
  LABELS prog
  ENV QT_QPA_PLATFORM=offscreen)

corvel_hoteltestbed()
if(NOT TARGET corvel_hoteltestbed)
  return()
endif()

add_library(roomseed_ui_testkit STATIC ${CMAKE_CURRENT_LIST_DIR}/roomseed_ui_testkit.cpp)
target_include_directories(roomseed_ui_testkit PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(roomseed_ui_testkit PUBLIC roomseed_ui corvel::hoteltestbed Qt6::Test GTest::gtest)

foreach(_t roomseed_ui_dlg_test roomseed_ui_automation_test)
  corvel_add_gtest(NAME ${_t}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp
    LIBS roomseed_ui_testkit
    LABELS prog
    ENV QT_QPA_PLATFORM=offscreen)
  add_dependencies(${_t} minimongod)
endforeach()
# Where the dialog's picture goes for a person to look at.
target_compile_definitions(roomseed_ui_dlg_test PRIVATE ROOMSEED_SHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

if(TARGET roomseed)
  corvel_add_gtest(NAME roomseed_ui_start_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomseed_ui_start_test.cpp
    LIBS corvel::hoteltestbed
    LABELS prog
    ENV QT_QPA_PLATFORM=offscreen
    PROGRAMS ROOMSEED_EXE roomseed)
  add_dependencies(roomseed_ui_start_test minimongod)
endif()
