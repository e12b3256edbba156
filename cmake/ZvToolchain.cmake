# Compiler launcher, warnings and sanitizers for every target of the project.

find_program(ZV_CCACHE ccache)
if(ZV_CCACHE)
  # ccache takes the test programs' precompiled header once it may pass over its defines and time macros.
  set(zv_launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${ZV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${zv_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${zv_launcher})
endif()

# Members have default initializers, and GCC 12 takes designated initializers that leave them out for missing ones.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# CI turns warnings into errors (scripts/test does when CI=true), so that the tree stays free of them.
option(ZV_WERROR "Treat compiler warnings as errors" OFF)
if(ZV_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 reports bounds and overlaps it cannot see through in the standard library's inlined copies at -O2 (a string
# built with operator+ from a literal or assigned one, a vector grown by insert), in code without a fault; the
# optimised and ThreadSanitizer builds leave those checks to the AddressSanitizer build, which runs every test.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT ZV_SANITIZE STREQUAL "address")
  add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
endif()

if(ZV_SANITIZE STREQUAL "address")
  set(zv_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZV_SANITIZE STREQUAL "thread")
  set(zv_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZV_SANITIZE must be address, thread or empty, not '${ZV_SANITIZE}'")
endif()
# AddressSanitizer's reports from inside Fast DDS 2.9 (libfastrtps) that the tests' environment
# (zv_sanitizer_environment) and the programs a user starts by hand (zv_dds_program) turn off, every other check
# staying on. Measured: "new-delete-type-mismatch" at a program's first deletion of a reader or a writer (in
# RTPSReader::~RTPSReader and RTPSWriter::~RTPSWriter, on the 64-byte object that StatisticsReaderImpl's or
# StatisticsWriterImpl's constructor allocated, freed as 56 bytes); "alloc-dealloc-mismatch"
# (aligned_alloc freed by operator delete) in its TCP transport whenever a participant that listens (the simulated
# controller's) takes a connection after one of its connections closed.
set(ZV_DDS_ASAN_OPTIONS "new_delete_type_mismatch=0:alloc_dealloc_mismatch=0")
# The AddressSanitizer options of the tests' environment and of the programs a user starts by hand: those above and
# intercept_tls_get_addr=0. With the interception of __tls_get_addr, GCC 12's runtime takes a block of thread-locals of
# a library loaded by dlopen (the plug-in's log library, the client library's test build) that malloc placed 16 bytes
# past a page boundary for a block of a C library older than 2.19, whose bounds stood in the 16 bytes before it: it
# reads the allocator's chunk header there as the block's bounds, and the leak check at the program's exit scans that
# range and ends in "Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error" after the program passed
# (google/sanitizers#1322). Where a block falls depends on every allocation before it, so any change of code or of a
# path can bring it on. Without the interception the check still sees what the blocks hold: the dynamic linker
# allocates them, and the check takes what it allocates as reachable.
set(ZV_ASAN_OPTIONS "${ZV_DDS_ASAN_OPTIONS}:intercept_tls_get_addr=0")
if(zv_san_flags)
  add_compile_options(${zv_san_flags})
  add_link_options(${zv_san_flags})
  # The sanitizer builds are the ones that run the tests: -O1 keeps the checks quick and line tables give their
  # reports file and line, in half the compile time of -O2 -g.
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()

# Fuzz targets (scripts/fuzz): clang's libFuzzer, with coverage instrumentation of every target.
option(ZV_FUZZ "Build the fuzz targets; needs clang" OFF)
if(ZV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZV_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# zv_hidden_symbols(<targets...>): code linked into a shared library that exports only what it marks.
function(zv_hidden_symbols)
  set_target_properties(${ARGN} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
