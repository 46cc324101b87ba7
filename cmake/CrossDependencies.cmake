# The libraries of a cross build. Debian's packages hold host binaries only,
# so the header-only parts are used from their headers, and GoogleTest is
# built from the sources that the googletest package installs.
#
# The headers are reached through links in the build tree rather than through
# /usr/include, whose C library headers must not shadow the target's.
set(probe_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${probe_cross_include})
foreach(dir fmt cereal)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing (install lib${dir}-dev)")
  endif()
  if(NOT EXISTS ${probe_cross_include}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${probe_cross_include}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${probe_cross_include})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(cereal::cereal INTERFACE IMPORTED)
target_include_directories(cereal::cereal SYSTEM INTERFACE ${probe_cross_include})

if(PROBE_BUILD_TESTS)
  set(probe_googletest /usr/src/googletest/googletest)
  if(NOT EXISTS ${probe_googletest}/CMakeLists.txt)
    message(FATAL_ERROR "${probe_googletest} is missing (install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  # Warnings in GoogleTest's own sources are not ours to fix.
  set(probe_saved_warning_as_error ${CMAKE_COMPILE_WARNING_AS_ERROR})
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory(${probe_googletest} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(CMAKE_COMPILE_WARNING_AS_ERROR ${probe_saved_warning_as_error})
  # GoogleTest names its targets GTest::gtest and GTest::gtest_main itself.
endif()
