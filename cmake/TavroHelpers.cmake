# tavro_module(NAME SOURCES... DEPS ...): one static library per engine module.
function(tavro_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# tavro_test(NAME LABEL label SOURCES... LIBS...): a GoogleTest executable whose
# cases are registered with CTest under the module's label (ctest -L physics).
function(tavro_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tavro_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endfunction()

# tavro_bench(NAME SOURCES... LIBS...): a Google Benchmark executable.
function(tavro_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tavro_room(NAME SOURCES... ROOMS... ENGINE...): one room of the game, the
# static library game_<name>, built on the game rooms and engine modules it
# names (by folder: ROOMS kit player, ENGINE core render). scripts/
# check_includes.sh reads these lists: a room's files include only their own
# room's headers, those of what it names here and what those may include.
function(tavro_room name)
  cmake_parse_arguments(R "" "" "SOURCES;ROOMS;ENGINE" ${ARGN})
  add_library(game_${name} STATIC ${R_SOURCES})
  target_include_directories(game_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  list(TRANSFORM R_ROOMS PREPEND game_)
  list(TRANSFORM R_ENGINE PREPEND eng_)
  target_link_libraries(game_${name} PUBLIC ${R_ROOMS} ${R_ENGINE})
endfunction()
