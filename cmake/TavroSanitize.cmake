# The sanitizer build (-DTAVRO_SANITIZE=ON): the options every sanitized
# program runs with, and the leak suppressions for third-party libraries.
#
# TAVRO_RUN is put in front of a program the build itself runs (the content and
# character generators): empty normally, `cmake -E env <options>` when
# sanitizing. Tests get the same options through ctest's own environment, set
# by sanitizer_env.cmake before any test (or gtest's test discovery) starts;
# scripts source sanitizer_env.sh from the build folder for the same options.
set(TAVRO_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)
set(TAVRO_RUN "")
if(TAVRO_SANITIZE)
  set(TAVRO_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1"
      "LSAN_OPTIONS=suppressions=${TAVRO_LSAN_SUPPRESSIONS}:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(TAVRO_RUN ${CMAKE_COMMAND} -E env ${TAVRO_SANITIZER_ENV})
  # Every program keeps its shared libraries loaded to the end (see
  # keep_libraries.c); the object is made here so that no target waits for it.
  set(_keep ${CMAKE_BINARY_DIR}/keep_libraries.o)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -c -fPIC -O2 ${CMAKE_CURRENT_LIST_DIR}/keep_libraries.c -o ${_keep}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot compile ${CMAKE_CURRENT_LIST_DIR}/keep_libraries.c")
  endif()
  add_link_options(${_keep} -Wl,--export-dynamic-symbol=dlclose)
  set(_env_script ${CMAKE_BINARY_DIR}/sanitizer_env.cmake)
  set(_text "# Written by cmake/TavroSanitize.cmake: the sanitizer options of every test.\n")
  set(_sh "# Written by cmake/TavroSanitize.cmake: the sanitizer options, for shell scripts to source.\n")
  foreach(_pair ${TAVRO_SANITIZER_ENV})
    string(REGEX MATCH "^[A-Z_]+" _name "${_pair}")
    string(REGEX REPLACE "^[A-Z_]+=" "" _value "${_pair}")
    string(APPEND _text "if(NOT DEFINED ENV{${_name}})\n  set(ENV{${_name}} \"${_value}\")\nendif()\n")
    string(APPEND _sh "export ${_name}=\"\${${_name}:-${_value}}\"\n")
  endforeach()
  file(WRITE ${_env_script} "${_text}")
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer_env.sh "${_sh}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_env_script})
endif()
