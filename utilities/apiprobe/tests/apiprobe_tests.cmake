# apiprobe tests: request building, exchanges against local servers, and the dialog (offscreen).
add_library(apiprobe_testserver STATIC ${CMAKE_CURRENT_LIST_DIR}/local_server.cpp)
target_include_directories(apiprobe_testserver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(apiprobe_testserver PUBLIC Poco::Net Poco::NetSSL Poco::Foundation)

corvel_add_gtest(NAME apiprobe_request_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/apiprobe_request_test.cpp
  LIBS apiprobe_core
  LABELS prog)

corvel_add_gtest(NAME apiprobe_exchange_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/apiprobe_exchange_test.cpp
  LIBS apiprobe_core apiprobe_testserver corvel::https_testca
  LABELS prog)

corvel_add_gtest(NAME apiprobe_dlg_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/apiprobe_dlg_test.cpp
  LIBS apiprobe_ui apiprobe_testserver Qt6::Test
  LABELS prog
  ENV QT_QPA_PLATFORM=offscreen)

corvel_add_gtest(NAME apiprobe_start_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/apiprobe_start_test.cpp
  LABELS prog
  ENV QT_QPA_PLATFORM=offscreen
  PROGRAMS APIPROBE_EXE apiprobe)
