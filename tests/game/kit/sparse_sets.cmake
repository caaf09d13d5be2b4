# Every scene builds from a material set that lacks what the builders draw
# from: an empty material list, a list that is not a list, a set with a single
# material (every other slot list missing) and a set whose entries carry fields
# of the wrong JSON type. Each folder is written here; `tavro --dump-scene`
# must exit 0 with a whole dump for each scene, and the malformed entries must
# be reported, not thrown.
#   cmake -DTAVRO=<path> -DWORK=<scratch folder> -P sparse_sets.cmake
set(sets empty notalist single wrongtypes)
set(empty_json [=[{"materials": []}]=])
set(notalist_json [=[{"materials": {"name": "ground", "slot": "ground"}}]=])
set(single_json [=[{"materials": [{"name": "ground_only", "slot": "ground", "color": [0.5, 0.4, 0.3, 1]}]}]=])
set(wrongtypes_json [=[{"materials": [
  {"name": "plaster_a", "slot": "plaster", "texture": 5},
  {"name": "goods_a", "slot": "goods", "color": "red", "surface": "opaque", "cutoff": [1]},
  {"name": 12, "slot": "leaves"},
  "signs",
  {"name": "wood_a", "slot": "wood", "clamp": 1, "doubleSided": "no"}
]}]=])
set(wrongtypes_props [=[{"bench": 3, "shrubs": "props/shrub_0.glb", "leafCards": [1, "goods_a"],
  "chaiwalaIsStandIn": "yes", "chaiwalaModel": {"file": "x"}, "standInTop": false}]=])

foreach(set ${sets})
  set(dir ${WORK}/${set})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/sets/materials.json "${${set}_json}")
  if(DEFINED ${set}_props)
    file(WRITE ${dir}/sets/props.json "${${set}_props}")
  endif()
  foreach(scene SirsautBazaar Kirnauli Gallery)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TAVRO_ASSETS=${dir} SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                            ${TAVRO} --dump-scene ${scene}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "set '${set}', scene ${scene}: tavro --dump-scene exited with '${rc}'\n${err}")
    endif()
    if(NOT out MATCHES "^# scene ${scene} seed [0-9-]+ objects [0-9]+\n")
      message(FATAL_ERROR "set '${set}', scene ${scene}: no whole dump")
    endif()
  endforeach()
  message(STATUS "set '${set}': every scene builds")
endforeach()
# One line for each of the five malformed entries, whatever is wrong in it.
string(REGEX MATCHALL "\\[Content\\] materials\\.json entry [0-9]" lines "${err}")
list(LENGTH lines n)
if(NOT n EQUAL 5)
  message(FATAL_ERROR "the five malformed material entries should give one line each, got ${n}:\n${err}")
endif()
