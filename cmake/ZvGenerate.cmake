# zv_generate(<target> GENERATOR <script> DATA <data file> OUTPUTS <files...> [COMMENT <text>])
# Runs the Python generator on the data file at build time: `<script> <data file> <outputs...>`, and adds what it
# writes to the target's sources. A generator that writes a folder of files takes that folder as its one argument
# after the data file (OUTDIR) and lists the files in OUTPUTS. The folders of the outputs are made first (Ninja
# makes them by itself, Make does not). The target zv_generated runs every generator and builds nothing else.
# zv_add_generator_test(<test name> <module>): the Python unit tests of a generator, tools/gen/tests/<module>.py.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# A version manager's shim in front of the interpreter (a shell script that asks the manager which one to run)
# costs a second and more at every start; generators and tests start the interpreter it stands for.
execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE zv_python OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zv_python_status)
if(zv_python_status EQUAL 0 AND EXISTS "${zv_python}")
  set(Python3_EXECUTABLE "${zv_python}")
  set_target_properties(Python3::Interpreter PROPERTIES IMPORTED_LOCATION "${zv_python}")
endif()

add_custom_target(zv_generated)

function(zv_generate target)
  cmake_parse_arguments(ARG "" "GENERATOR;DATA;OUTDIR;COMMENT" "OUTPUTS" ${ARGN})
  set(arguments ${ARG_OUTPUTS})
  if(ARG_OUTDIR)
    set(arguments ${ARG_OUTDIR})
  endif()
  set(folders "")
  foreach(output IN LISTS ARG_OUTPUTS)
    cmake_path(GET output PARENT_PATH folder)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  add_custom_command(
    OUTPUT ${ARG_OUTPUTS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folders}
    COMMAND Python3::Interpreter ${ARG_GENERATOR} ${ARG_DATA} ${arguments}
    DEPENDS ${ARG_GENERATOR} ${ARG_DATA}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${ARG_OUTPUTS})
  # One target owns the command, so that Make never runs it twice at once for the library and zv_generated.
  add_custom_target(${target}_generated DEPENDS ${ARG_OUTPUTS})
  add_dependencies(${target} ${target}_generated)
  add_dependencies(zv_generated ${target}_generated)
endfunction()

function(zv_add_generator_test name module)
  if(ZV_BUILD_TESTS)
    add_test(NAME ${name}
             COMMAND Python3::Interpreter -B -m unittest -v ${module}
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools/gen/tests)
  endif()
endfunction()

# CI builds with Ninja; this test runs every generator in a scratch build of the tree under CMake's default
# generator (Unix Makefiles), made afresh each time so that no output folder is left over from a run before.
if(ZV_BUILD_TESTS)
  add_test(NAME gen.DefaultGenerator.RunsEveryGenerator
           COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -D BUILD_DIR=${PROJECT_BINARY_DIR}/default-generator -D C=${CMAKE_C_COMPILER}
                   -D CXX=${CMAKE_CXX_COMPILER} -P ${CMAKE_CURRENT_LIST_DIR}/ZvDefaultGeneratorCheck.cmake)
  set_tests_properties(gen.DefaultGenerator.RunsEveryGenerator PROPERTIES TIMEOUT 300)
endif()
