# probe_add_library(name SOURCES ... [LIBRARIES ...]) declares a static library
# with its public link libraries. With the tests on it also declares
# name-unsanitized: the same sources built at -O2 without the sanitizers,
# linked to the unsanitized variants of those of its libraries that have one,
# so that a program the tests run under limits the sanitizers cannot start
# under is built from one list of sources.
function(probe_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_library(${name} ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC ${arg_LIBRARIES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(NOT PROBE_BUILD_TESTS)
    return()
  endif()
  set(unsanitized_libraries)
  foreach(library ${arg_LIBRARIES})
    if(TARGET ${library}-unsanitized)
      list(APPEND unsanitized_libraries ${library}-unsanitized)
    else()
      list(APPEND unsanitized_libraries ${library})
    endif()
  endforeach()
  add_library(${name}-unsanitized ${arg_SOURCES})
  target_link_libraries(${name}-unsanitized PUBLIC ${unsanitized_libraries})
  target_include_directories(${name}-unsanitized PUBLIC ${PROJECT_SOURCE_DIR})
  probe_unsanitized(${name}-unsanitized)
endfunction()

# Builds `target` at -O2 without the sanitizers that the preset turns on.
function(probe_unsanitized target)
  target_compile_options(${target} PRIVATE -fno-sanitize=all -O2)
  target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()
