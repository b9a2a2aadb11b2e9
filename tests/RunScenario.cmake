# Runs one scenario model and compares its output with the expected file.
# EXPECTED_DIR, when given, holds the .expected/.args/.status files in place
# of the script's own folder (the examples keep theirs under tests/).
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
if(NOT DEFINED EXPECTED_DIR)
  set(EXPECTED_DIR ${dir})
endif()
set(expected_file ${EXPECTED_DIR}/${name}.expected)
set(args "")
if(EXISTS ${EXPECTED_DIR}/${name}.args)
  file(READ ${EXPECTED_DIR}/${name}.args args)
  string(STRIP "${args}" args)
  separate_arguments(args UNIX_COMMAND "${args}")
endif()
# NAME.command names the program's command when it is not "run".
set(command run)
if(EXISTS ${EXPECTED_DIR}/${name}.command)
  file(READ ${EXPECTED_DIR}/${name}.command command)
  string(STRIP "${command}" command)
endif()
set(expected_status 0)
if(EXISTS ${EXPECTED_DIR}/${name}.status)
  file(READ ${EXPECTED_DIR}/${name}.status expected_status)
  string(STRIP "${expected_status}" expected_status)
endif()
# The scenarios are the test suite's own models: they may use its hooks,
# and then run on KAVRIN_TESTING, the program with the hooks (every other
# model runs on KAVRIN, the program that ships); PRELUDE goes before each,
# its lines joined into the model's first line so that the model's line
# numbers stay as they are. The examples are users' models and run as a
# user runs them.
set(program ${KAVRIN})
if(TEST_HOOKS)
  file(READ ${SCRIPT} source)
  if(source MATCHES "(^|[^A-Za-z0-9_])(forceuniforms|liveobjects|failnextallocation|pendingevents|killself)([^A-Za-z0-9_]|$)")
    set(program ${KAVRIN_TESTING})
  endif()
endif()
# INTERPRETED: the model runs twice, once as always and once on
# KAVRIN_TESTING with the interpreter running all trigger code, the forms
# the host runs natively included; output, errors and exit status must be
# byte for byte the same.
set(model ${SCRIPT})
if(DEFINED PRELUDE)
  file(STRINGS ${PRELUDE} prelude_lines)
  set(prelude "")
  foreach(line IN LISTS prelude_lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^--")
      string(APPEND prelude "${line} ")
    endif()
  endforeach()
  file(READ ${SCRIPT} source)
  set(model ${WORK_DIR}/${name}.lua)
  file(WRITE ${model} "${prelude}${source}")
endif()
set(environment "")
if(INTERPRETED)
  execute_process(
    COMMAND ${program} ${command} ${model} ${args}
    WORKING_DIRECTORY ${dir}
    OUTPUT_VARIABLE native_out
    ERROR_VARIABLE native_err
    RESULT_VARIABLE native_status)
  set(environment ${CMAKE_COMMAND} -E env KAVRIN_TEST_INTERPRETED_TRIGGERS=1)
  set(program ${KAVRIN_TESTING})
endif()
execute_process(
  COMMAND ${environment} ${program} ${command} ${model} ${args}
  WORKING_DIRECTORY ${dir}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
if(INTERPRETED AND NOT ("${out}" STREQUAL "${native_out}" AND "${err}" STREQUAL "${native_err}"
                        AND "${status}" STREQUAL "${native_status}"))
  message(FATAL_ERROR "the interpreter alone gives otherwise\n--- native (status ${native_status})\n${native_out}\n${native_err}\n--- interpreted (status ${status})\n${out}\n${err}")
endif()
if(NOT EXISTS ${expected_file})
  message(FATAL_ERROR "missing ${expected_file}; output was:\n${out}")
endif()
file(READ ${expected_file} expected)
if(NOT "${status}" STREQUAL "${expected_status}")
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NO_WARNINGS AND "${err}" MATCHES "kavrin: warning: ")
  message(FATAL_ERROR "the model warns:\n${err}")
endif()
if(NOT "${out}" STREQUAL "${expected}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${out}")
  message(FATAL_ERROR "output differs from ${expected_file}\n--- expected\n${expected}\n--- actual\n${out}\n--- stderr\n${err}")
endif()
