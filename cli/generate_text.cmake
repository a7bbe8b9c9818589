# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the command line with ARGS (a ;-list) and writes what it prints to OUTPUT, failing the build
# when it fails: the manual pages and the completions are made from its own option tables.
execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} ${ARGS} failed: ${result}")
endif()
