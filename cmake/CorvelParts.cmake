# Libraries made of parts: sub-folders that each hold include/, src/ and tests/*.cmake.

# corvel_collect_parts(<src_var> <inc_var> <tests_var> part_dir ...)
# The sources (src/*.cpp), include folders (include/, where present) and test scripts
# (tests/*.cmake) of the given part folders, in the order of the parts.
function(corvel_collect_parts src_var inc_var tests_var)
  set(_src)
  set(_inc)
  set(_tests)
  foreach(_part ${ARGN})
    file(GLOB _part_src CONFIGURE_DEPENDS ${_part}/src/*.cpp)
    list(APPEND _src ${_part_src})
    if(EXISTS ${_part}/include)
      list(APPEND _inc ${_part}/include)
    endif()
    file(GLOB _part_tests CONFIGURE_DEPENDS ${_part}/tests/*.cmake)
    list(APPEND _tests ${_part_tests})
  endforeach()
  set(${src_var} ${_src} PARENT_SCOPE)
  set(${inc_var} ${_inc} PARENT_SCOPE)
  set(${tests_var} ${_tests} PARENT_SCOPE)
endfunction()

# corvel_add_parts_library(NAME name [DIR dir] LIBS ...)
# The static library corvel_<name> (alias corvel::<name>) of every part below DIR (default: the
# current source folder), a part being any folder whose src/ holds sources: the parts' include/
# folders are public, their src/ folders private (the library's internal headers, seen by every
# part by name), LIBS are linked publicly and the parts' tests/*.cmake are included. Nothing is
# added when no part has sources.
function(corvel_add_parts_library)
  cmake_parse_arguments(P "" "NAME;DIR" "LIBS" ${ARGN})
  if(NOT P_DIR)
    set(P_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE _all_src CONFIGURE_DEPENDS ${P_DIR}/*.cpp)
  list(FILTER _all_src INCLUDE REGEX "/src/[^/]+\\.cpp$")
  set(_parts)
  foreach(_s ${_all_src})
    get_filename_component(_srcdir ${_s} DIRECTORY)
    get_filename_component(_part ${_srcdir} DIRECTORY)
    list(APPEND _parts ${_part})
  endforeach()
  if(NOT _parts)
    return()
  endif()
  list(REMOVE_DUPLICATES _parts)
  corvel_collect_parts(_src _inc _tests ${_parts})

  add_library(corvel_${P_NAME} STATIC ${_src})
  add_library(corvel::${P_NAME} ALIAS corvel_${P_NAME})
  set(_private ${_parts})
  list(TRANSFORM _private APPEND /src)
  target_include_directories(corvel_${P_NAME} PUBLIC ${_inc} PRIVATE ${_private})
  target_link_libraries(corvel_${P_NAME} PUBLIC ${P_LIBS})

  foreach(_f ${_tests})
    include(${_f})
  endforeach()
endfunction()
