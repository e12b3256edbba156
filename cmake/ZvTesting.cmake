# zv_add_gtest(<target> PREFIX <folder> SOURCES <files...> [LIBS <libs...>] [INCLUDES <folders...>] [LABELS <labels...>])
# Builds one GoogleTest program and registers its cases as "<folder>.<Suite>.<Case>". INCLUDES are private include
# folders of the program: the internal headers of the library it tests.
if(ZV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# zv_sanitizer_environment(<out-var> [PROGRAMS_CARRY_ASAN_OPTIONS]): test properties that set the sanitizer options
# for programs that use Fast DDS (ZV_ASAN_OPTIONS, cmake/ZvToolchain.cmake). With PROGRAMS_CARRY_ASAN_OPTIONS the
# environment leaves the AddressSanitizer options out: the test's programs carry them (zv_dds_program), as when a
# user starts them by hand.
function(zv_sanitizer_environment out)
  cmake_parse_arguments(ARG "PROGRAMS_CARRY_ASAN_OPTIONS" "" "" ${ARGN})
  set(props)
  if(ZV_SANITIZE STREQUAL "address")
    if(NOT ARG_PROGRAMS_CARRY_ASAN_OPTIONS)
      list(APPEND props ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${ZV_ASAN_OPTIONS}")
    endif()
  elseif(ZV_SANITIZE STREQUAL "thread")
    # Races that Fast DDS's own sockets show to interceptors called from the (uninstrumented) engine are not
    # ours to see; its mutexes still count. The suppressions name what the engine does inside itself.
    list(APPEND props ENVIRONMENT_MODIFICATION
         "TSAN_OPTIONS=string_append::ignore_noninstrumented_modules=1:suppressions=${PROJECT_SOURCE_DIR}/platform/dds/tsan.supp")
  endif()
  set(${out} ${props} PARENT_SCOPE)
endfunction()

function(zv_add_gtest target)
  if(NOT ZV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "SOURCES;LIBS;INCLUDES;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zv_test_support GTest::gtest_main GTest::gmock Threads::Threads)
  # GoogleTest's header is much of what a test file costs to compile: a program of several files takes it
  # precompiled.
  list(LENGTH ARG_SOURCES files)
  if(files GREATER_EQUAL 3)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  endif()
  target_include_directories(${target} PRIVATE ${ARG_INCLUDES})
  zv_sanitizer_environment(props)
  list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${ARG_PREFIX}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
