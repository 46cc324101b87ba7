# The fuzz preset names this file as the project's include. It adds the fuzz
# targets once the top-level file is done, so that they build with every
# library target there and the top-level file needs no line for them.
set(PROBE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER CALL include ${PROBE_FUZZ_DIR}/targets.cmake)
