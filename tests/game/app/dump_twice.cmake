# Runs `tavro --dump-scene SCENE` twice in separate processes and fails unless
# both succeed, start with the scene's header line and are identical.
# Usage: cmake -DTAVRO=<path> -DSCENE=<name> -P dump_twice.cmake
foreach(run 1 2)
  execute_process(COMMAND ${TAVRO} --dump-scene ${SCENE}
                  OUTPUT_VARIABLE out${run} ERROR_QUIET RESULT_VARIABLE rc${run} TIMEOUT 240)
  if(NOT rc${run} EQUAL 0)
    message(FATAL_ERROR "run ${run}: tavro --dump-scene ${SCENE} exited with ${rc${run}}")
  endif()
endforeach()
if(NOT out1 MATCHES "^# scene ${SCENE} seed [0-9-]+ objects [0-9]+\n")
  message(FATAL_ERROR "the dump does not start with its header line")
endif()
if(NOT out1 STREQUAL out2)
  message(FATAL_ERROR "two dumps of ${SCENE} differ")
endif()
