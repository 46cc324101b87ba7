# probe_add_tests(NAME SOURCES files... [LIBRARIES libs...] [TEST_PREFIX prefix] [PROPERTIES props...])
#
# Declares a GoogleTest suite the same way for every folder: linked with the
# shared test-support helpers, GOLDEN_DIR set to the folder's tests/golden, and
# registered with CTest test by test.
function(probe_add_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX" "SOURCES;LIBRARIES;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} test-support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")
  gtest_discover_tests(${name} TEST_PREFIX "${arg_TEST_PREFIX}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${arg_PROPERTIES})
endfunction()
