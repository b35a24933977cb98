# Tagged messages: binary and text serialisation and text parsing, beside POCO's query parser.
if(TARGET corvel::foundation)
  add_executable(tagmessage_bench ${CMAKE_CURRENT_LIST_DIR}/tagmessage_bench.cpp)
  target_link_libraries(tagmessage_bench PRIVATE corvel::foundation Poco::Foundation benchmark::benchmark)
endif()
