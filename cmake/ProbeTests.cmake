# probe_add_tests(NAME SOURCES files... [LIBRARIES libs...] [PROPERTIES props...])
#
# Declares a GoogleTest suite the same way for every folder: linked with the
# shared test-support helpers, GOLDEN_DIR set to the folder's tests/golden, and
# registered with CTest test by test. Each CTest name starts with the suite's
# name less its "-tests" (cpu-probe-server-tests gives "cpu-probe-server."),
# so that a line of CTest's output says which tool failed and `ctest -R` can
# pick one suite. The tests are listed when CTest runs them, not at build
# time: a cross build would otherwise start its emulator (Wine) while
# building, before any prefix is set up for it.
function(probe_add_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} test-support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")
  string(REGEX REPLACE "-tests$" "" prefix "${name}")
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 ${arg_PROPERTIES})
endfunction()
