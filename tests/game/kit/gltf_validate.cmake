# Runs the Khronos glTF validator (npm package gltf-validator) over every model
# the generators wrote below ASSETS; any error or warning fails the test.
# The package is installed into TOOLS on first use. Without node or npm the
# test is skipped with one line saying so (scripts/setup.sh installs both).
#   cmake -DASSETS=<build>/assets -DTOOLS=<build>/tools/npm -DSCRIPT=<validate.js> -P gltf_validate.cmake
set(version 2.0.0-dev.3.10)
find_program(NODE node)
find_program(NPM npm)
if(NOT NODE OR NOT NPM)
  message("[glTF] skipped: node and npm are not installed (scripts/setup.sh installs them)")
  return()
endif()
if(NOT EXISTS ${TOOLS}/node_modules/gltf-validator/package.json)
  file(MAKE_DIRECTORY ${TOOLS})
  execute_process(COMMAND ${NPM} install --prefix ${TOOLS} --no-audit --no-fund --no-save gltf-validator@${version}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "[glTF] npm could not install gltf-validator@${version}:\n${out}")
  endif()
endif()
execute_process(COMMAND ${NODE} ${SCRIPT} ${TOOLS}/node_modules ${ASSETS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "[glTF] the validator found problems (exit status ${rc})")
endif()
