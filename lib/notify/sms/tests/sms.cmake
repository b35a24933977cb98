# Tests of the SMS accounts and senders against the database stand-in and local HTTP/HTTPS peers.
if(NOT TARGET corvel_notify_testenv)
  return()
endif()
file(GLOB _sms_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(_src ${_sms_tests})
  get_filename_component(_t ${_src} NAME_WE)
  corvel_add_gtest(NAME notify_sms_${_t} SOURCES ${_src} LIBS corvel_notify_testenv LABELS lib)
endforeach()
