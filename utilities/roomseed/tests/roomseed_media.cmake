# Speech into WAV files and test voice messages, the local HTTP listener and the emergency
# alerts, on the hotel test bed.
corvel_hoteltestbed()
if(NOT TARGET corvel_hoteltestbed)
  return()
endif()
corvel_add_gtest(NAME roomseed_media_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomseed_media_speech_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_media_rest_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/roomseed_media_alerts_test.cpp
  LIBS roomseed_core corvel::hoteltestbed
  LABELS prog)
add_dependencies(roomseed_media_test minimongod)
# Stopping the listeners is final for a process: a test executable of its own.
corvel_add_gtest(NAME roomseed_media_stop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomseed_media_stop_test.cpp
  LIBS roomseed_core corvel::hoteltestbed
  LABELS prog)
add_dependencies(roomseed_media_stop_test minimongod)
