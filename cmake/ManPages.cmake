# A manual page for every installed program, made from its own --help and
# --version by help2man at build time, so that a page never says other than
# the tool does. A cross build cannot run its programs while building, and its
# host has no man: it gets none.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "The manual pages need help2man: apt-get install help2man (scripts/setup.sh does)")
endif()

set(PROBE_MAN_DIR ${PROJECT_BINARY_DIR}/man/man1)
set(PROBE_MAN_PAGES "")

# probe_man_page(NAME PROGRAM DESCRIPTION [DEPENDS target...]): the page of
# NAME from PROGRAM, a path, which may be a wrapper that runs the real program.
function(probe_man_page name program description)
  cmake_parse_arguments(PARSE_ARGV 3 page "" "" "DEPENDS")
  set(page_file ${PROBE_MAN_DIR}/${name}.1)
  add_custom_command(
    OUTPUT ${page_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROBE_MAN_DIR}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${description}
            --output=${page_file} "${PROJECT_SOURCE_DIR}/cmake/help-for-man.sh ${program}"
    DEPENDS ${page_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/help-for-man.sh
    COMMENT "Writing the manual page of ${name}"
    VERBATIM)
  install(FILES ${page_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(PROBE_MAN_PAGES ${PROBE_MAN_PAGES} ${page_file} PARENT_SCOPE)
endfunction()

foreach(tool IN ITEMS cpu-probe-gen cpu-probe-server console-stand-in cpu-probe-show shader-lister gsh-pack)
  set(description_cpu-probe-gen "write one test file per covered PowerPC instruction")
  set(description_cpu-probe-server "serve the CPU tests to a console test client and store its results")
  set(description_console-stand-in "a simulated console test client for cpu-probe-server")
  set(description_cpu-probe-show "list and compare CPU test and result files")
  set(description_shader-lister "list the shaders of a gsh container: disassembly, blocks and HLSL")
  set(description_gsh-pack "pack shader microcode into a gsh container")
  probe_man_page(${tool} $<TARGET_FILE:${tool}> "${description_${tool}}" DEPENDS ${tool})
endforeach()

# The PowerPC client runs under QEMU, through a wrapper that help2man can start.
if(TARGET ppc-test-client)
  set(client_wrapper ${PROJECT_BINARY_DIR}/man/ppc-test-client)
  file(GENERATE OUTPUT ${client_wrapper}
       CONTENT "#!/bin/sh\nexec ${QEMU_PPC} -cpu 750cl ${PROJECT_BINARY_DIR}/ppc-client/bin/ppc-test-client \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  probe_man_page(ppc-test-client ${client_wrapper}
                 "a console test client for 32-bit PowerPC Linux, run here under QEMU"
                 DEPENDS ppc-test-client ${PROJECT_BINARY_DIR}/ppc-client/bin/ppc-test-client)
endif()

add_custom_target(man-pages ALL DEPENDS ${PROBE_MAN_PAGES})

# Each page must read through man without a warning.
if(PROBE_BUILD_TESTS)
  add_test(NAME man-pages.ReadWithoutWarnings
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_man_pages.sh ${PROBE_MAN_PAGES})
endif()
