# Finds the dependencies once; optional pieces set CORVEL_HAVE_* so targets can skip themselves.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(Poco REQUIRED COMPONENTS Foundation Net Util JSON XML)
find_package(Poco QUIET COMPONENTS NetSSL Crypto)
find_package(Poco QUIET COMPONENTS Data DataSQLite)
find_package(Poco QUIET COMPONENTS MongoDB)
set(CORVEL_HAVE_POCO_SSL ${PocoNetSSL_FOUND})
set(CORVEL_HAVE_POCO_DATA ${PocoDataSQLite_FOUND})
set(CORVEL_HAVE_POCO_MONGODB ${PocoMongoDB_FOUND})

find_package(OpenSSL REQUIRED)

pkg_check_modules(MONGOC IMPORTED_TARGET libmongoc-1.0)
pkg_check_modules(BSON IMPORTED_TARGET libbson-1.0)
pkg_check_modules(ZMQ IMPORTED_TARGET libzmq)
pkg_check_modules(ESPEAK IMPORTED_TARGET espeak-ng)
pkg_check_modules(SAMPLERATE IMPORTED_TARGET samplerate)
set(CORVEL_HAVE_MONGOC ${MONGOC_FOUND})
set(CORVEL_HAVE_ZMQ ${ZMQ_FOUND})
set(CORVEL_HAVE_ESPEAK ${ESPEAK_FOUND})
set(CORVEL_HAVE_SAMPLERATE ${SAMPLERATE_FOUND})
find_path(CPPZMQ_INCLUDE_DIR zmq.hpp)

find_package(Qt6 QUIET COMPONENTS Widgets Test)
set(CORVEL_HAVE_QT ${Qt6Widgets_FOUND})

find_package(GTest REQUIRED)
find_package(benchmark QUIET)

find_package(Python3 COMPONENTS Interpreter)

foreach(_dep POCO_SSL POCO_DATA POCO_MONGODB MONGOC ZMQ ESPEAK SAMPLERATE QT)
  if(NOT CORVEL_HAVE_${_dep})
    message(STATUS "corvel: optional dependency ${_dep} not found; targets that need it are skipped")
  endif()
endforeach()
if(NOT TARGET benchmark::benchmark)
  message(STATUS "corvel: Google Benchmark not found; benchmarks are skipped")
endif()

# Adds a sub-folder when it has a CMakeLists.txt (unfinished pieces stay out of the build).
macro(corvel_add_dir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# Reports a target skipped for a missing dependency and returns from the calling folder.
macro(corvel_require what)
  foreach(_r ${ARGN})
    if(NOT CORVEL_HAVE_${_r})
      message(STATUS "corvel: skipping ${what}: ${_r} not found")
      return()
    endif()
  endforeach()
endmacro()
