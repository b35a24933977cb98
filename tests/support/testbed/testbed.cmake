# corvel_hoteltestbed(): defines the library corvel_hoteltestbed (alias corvel::hoteltestbed), the
# end-to-end test bed, unless it exists already or its libraries are missing. A library of its own,
# so the plain test support stays free of the record and foundation libraries; tests that use it
# call this first and check that the target exists:
#   corvel_hoteltestbed()
#   if(NOT TARGET corvel_hoteltestbed)
#     return()
#   endif()
set(CORVEL_HOTELTESTBED_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

function(corvel_hoteltestbed)
  if(TARGET corvel_hoteltestbed)
    return()
  endif()
  if(NOT TARGET corvel_testsupport OR NOT TARGET corvel_dbaccess OR NOT TARGET corvel_foundation
     OR NOT CORVEL_HAVE_ZMQ)
    return()
  endif()
  add_library(corvel_hoteltestbed STATIC
    ${CORVEL_HOTELTESTBED_DIR}/hotel_testbed.cpp
    ${CORVEL_HOTELTESTBED_DIR}/activity_collector.cpp
    ${CORVEL_HOTELTESTBED_DIR}/fault_sweep.cpp)
  add_library(corvel::hoteltestbed ALIAS corvel_hoteltestbed)
  target_include_directories(corvel_hoteltestbed PUBLIC ${CORVEL_HOTELTESTBED_DIR}/include
    PRIVATE ${CMAKE_SOURCE_DIR}/lib/dbaccess/tests)
  target_link_libraries(corvel_hoteltestbed
    PUBLIC corvel::testsupport corvel::dbaccess corvel::foundation corvel::platform PkgConfig::ZMQ
           Poco::MongoDB Poco::JSON Poco::Net GTest::gtest)
  add_dependencies(corvel_hoteltestbed minimongod)
endfunction()

# corvel_add_testbed_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]
#                         [PROGRAMS DEFINE target ...]): a test on the hotel test bed, labelled lib
# unless LABELS says otherwise (fault sweeps: sweep); PROGRAMS as for corvel_add_gtest. Nothing when
# the test bed cannot be built.
function(corvel_add_testbed_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;PROGRAMS" ${ARGN})
  corvel_hoteltestbed()
  if(NOT TARGET corvel_hoteltestbed)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS lib)
  endif()
  set(_timeout)
  if(T_TIMEOUT)
    set(_timeout TIMEOUT ${T_TIMEOUT})
  endif()
  corvel_add_gtest(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS} corvel::hoteltestbed LABELS ${T_LABELS}
    ${_timeout} PROGRAMS ${T_PROGRAMS})
  add_dependencies(${T_NAME} minimongod)
endfunction()
