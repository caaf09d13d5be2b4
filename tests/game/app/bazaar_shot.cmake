# Draws the bazaar street offscreen from its camera at eye height and fails
# unless the screenshot was written (look at it: <build>/shots/bazaar/shot0.png).
# Usage: cmake -DTAVRO=<path> -DOUT=<folder> -P bazaar_shot.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${TAVRO} --offscreen --size 960x540 -map bazaar -shots ${OUT} -shotTimes 0.5
                RESULT_VARIABLE rc TIMEOUT 500)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tavro exited with ${rc}")
endif()
if(NOT EXISTS ${OUT}/shot0.png)
  message(FATAL_ERROR "no screenshot in ${OUT}")
endif()
file(SIZE ${OUT}/shot0.png size)
if(size LESS 20000)
  message(FATAL_ERROR "the screenshot is suspiciously small (${size} bytes)")
endif()
