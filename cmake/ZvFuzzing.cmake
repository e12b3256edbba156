# zv_add_fuzz_target(<name> SOURCE <fuzz target file> TEST <test name> [LIBS <libs...>])
# Builds <name>_fuzz_replay, which replays the seed corpus (the calling folder's "corpus") through the fuzz target,
# registered as the test <test name> in every build; with ZV_FUZZ also <name>_fuzzer under the fuzzing engine
# (scripts/fuzz, clang only).
function(zv_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;TEST" "LIBS" ${ARGN})
  add_executable(${name}_fuzz_replay ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/hmiservice/serializer/fuzz/FuzzReplayMain.cpp)
  target_link_libraries(${name}_fuzz_replay PRIVATE ${ARG_LIBS})
  if(ZV_BUILD_TESTS)
    add_test(NAME ${ARG_TEST} COMMAND ${name}_fuzz_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()

  if(ZV_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCE})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS})
  endif()
endfunction()
