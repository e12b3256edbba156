# zv_generate(<target> GENERATOR <script> DATA <data file> OUTPUTS <files...> [COMMENT <text>])
# Runs the Python generator on the data file at build time: `<script> <data file> <outputs...>`, and adds what it
# writes to the target's sources. A generator that writes a folder of files takes that folder as its one argument
# after the data file (OUTDIR) and lists the files in OUTPUTS.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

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
