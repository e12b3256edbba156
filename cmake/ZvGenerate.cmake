# zv_generate(<target> GENERATOR <script> DATA <data file> OUTPUTS <files...> [COMMENT <text>])
# Runs the Python generator on the data file at build time: `<script> <data file> <outputs...>`, and adds what it
# writes to the target's sources. A generator that writes a folder of files takes that folder as its one argument
# after the data file (OUTDIR) and lists the files in OUTPUTS.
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

function(zv_generate target)
  cmake_parse_arguments(ARG "" "GENERATOR;DATA;OUTDIR;COMMENT" "OUTPUTS" ${ARGN})
  set(arguments ${ARG_OUTPUTS})
  if(ARG_OUTDIR)
    set(arguments ${ARG_OUTDIR})
  endif()
  add_custom_command(
    OUTPUT ${ARG_OUTPUTS}
    COMMAND Python3::Interpreter ${ARG_GENERATOR} ${ARG_DATA} ${arguments}
    DEPENDS ${ARG_GENERATOR} ${ARG_DATA}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${ARG_OUTPUTS})
endfunction()

function(zv_add_generator_test name module)
  if(ZV_BUILD_TESTS)
    add_test(NAME ${name}
             COMMAND Python3::Interpreter -B -m unittest -v ${module}
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools/gen/tests)
  endif()
endfunction()
