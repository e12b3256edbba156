# Compiler launcher, warnings and sanitizers for every target of the project.

find_program(ZV_CCACHE ccache)
if(ZV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZV_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(ZV_SANITIZE STREQUAL "address")
  set(zv_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZV_SANITIZE STREQUAL "thread")
  set(zv_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZV_SANITIZE must be address, thread or empty, not '${ZV_SANITIZE}'")
endif()
if(zv_san_flags)
  add_compile_options(${zv_san_flags})
  add_link_options(${zv_san_flags})
endif()

# Fuzz targets (scripts/fuzz): clang's libFuzzer, with coverage instrumentation of every target.
option(ZV_FUZZ "Build the fuzz targets; needs clang" OFF)
if(ZV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZV_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
