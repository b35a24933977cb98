corvel_add_gtest(NAME sockprobe_xml_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_node_test.cpp
  LIBS corvel_sockprobe_core
  LABELS prog)

if(TARGET corvel::https_testca AND TARGET corvel::testsupport)
  corvel_add_gtest(NAME sockprobe_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sockprobe_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/probe_process.cpp
    LIBS corvel::https_testca corvel::testsupport Poco::Net Poco::NetSSL Poco::JSON Poco::Foundation
    LABELS prog
    TIMEOUT 120
    PROGRAMS SOCKPROBE_EXE sockprobe)
endif()
