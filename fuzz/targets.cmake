# Included by join-build.cmake at the end of the top-level directory.
# libFuzzer targets, built only by the fuzz preset (clang-14, AddressSanitizer,
# UBSan): every library of the build is compiled with the fuzzer's coverage
# instrumentation, and each target below links the fuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz targets need clang: configure them with the fuzz preset")
endif()

# The server's session over real sockets on the in-memory platform, in place
# of platform_posix.cpp.
add_library(fuzz-server-lib STATIC ${PROBE_FUZZ_DIR}/fake_platform.cpp)
# Object libraries give their objects only to what links them directly.
target_link_libraries(fuzz-server-lib PUBLIC cpu-probe-server-objects sockline-core)

function(fuzz_add_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()

add_custom_target(fuzzers)
fuzz_add_target(fuzz-shader-lister SOURCES ${PROBE_FUZZ_DIR}/shader_lister_fuzz.cpp ${PROBE_FUZZ_DIR}/gsh_mutator.cpp
  LIBRARIES shader-lister-lib latte-encode)
# The same target under libFuzzer's plain mutations, for comparing coverage.
fuzz_add_target(fuzz-shader-lister-plain SOURCES ${PROBE_FUZZ_DIR}/shader_lister_fuzz.cpp LIBRARIES shader-lister-lib)
fuzz_add_target(fuzz-server SOURCES ${PROBE_FUZZ_DIR}/server_fuzz.cpp LIBRARIES fuzz-server-lib host-support)
fuzz_add_target(fuzz-test-file SOURCES ${PROBE_FUZZ_DIR}/test_file_fuzz.cpp LIBRARIES case-archive host-support)
fuzz_add_target(fuzz-show SOURCES ${PROBE_FUZZ_DIR}/show_fuzz.cpp LIBRARIES cpu-probe-show-lib host-support)

add_executable(make-fuzz-seeds ${PROBE_FUZZ_DIR}/make_seeds.cpp)
target_link_libraries(make-fuzz-seeds PRIVATE fuzz-server-lib cpu-probe-gen-lib case-archive gsh-container latte-encode)
target_compile_definitions(make-fuzz-seeds PRIVATE FIXTURES_DIR="${PROJECT_SOURCE_DIR}/shader-lister/fixtures")
add_dependencies(fuzzers make-fuzz-seeds)
