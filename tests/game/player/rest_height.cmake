# The player's model is scaled by its height as it stands, whatever action it
# shows at start: `tavro --headless -autoaction N` must log the same
# "model height" line for standing, seated and sitting-down starts.
#   cmake -DTAVRO=<path> -P rest_height.cmake
set(first "")
foreach(action 0 4 5 6 9)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                          ${TAVRO} --headless --seconds 0.5 -autoaction ${action}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "-autoaction ${action}: exit status '${rc}'\n${err}")
  endif()
  string(REGEX MATCH "\\[PlayerController\\] model height [^\n]*" line "${out}${err}")
  if(line STREQUAL "")
    message(FATAL_ERROR "-autoaction ${action}: no model height line\n${out}${err}")
  endif()
  message(STATUS "-autoaction ${action}: ${line}")
  if(first STREQUAL "")
    set(first "${line}")
  elseif(NOT line STREQUAL first)
    message(FATAL_ERROR "-autoaction ${action} measured another height: '${line}', standing: '${first}'")
  endif()
endforeach()
