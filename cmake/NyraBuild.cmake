# Project-wide build settings and the helper functions every folder uses.

option(NYRA_WERROR "Treat compiler warnings as errors" OFF)
set(NYRA_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address,undefined' or 'thread'")
option(NYRA_BUILD_BENCH "Build the benchmarks in bench/" ON)

# Output folders of the build tree.
set(NYRA_LIB_DIR "${CMAKE_BINARY_DIR}/lib")
set(NYRA_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(NYRA_PLUGIN_DIR "${CMAKE_BINARY_DIR}/plugins")
set(NYRA_TEST_PLUGIN_DIR "${CMAKE_BINARY_DIR}/test_plugins")
set(NYRA_RUBY_DIR "${CMAKE_BINARY_DIR}/ruby")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${NYRA_LIB_DIR}")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/archive")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${NYRA_BIN_DIR}")
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

add_compile_options(-Wall -Wextra -ffp-contract=off)
if(NYRA_WERROR)
  add_compile_options(-Werror)
endif()

if(NYRA_SANITIZE)
  # Line tables are all a sanitizer's report needs; full debug information would take several
  # times the build's disk.
  add_compile_options(-fsanitize=${NYRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
  if(NYRA_SANITIZE MATCHES "undefined")
    # Type information is hidden in each module and interfaces cross modules by design, so the
    # dynamic-type check would need type information the module cannot see.
    add_compile_options(-fno-sanitize=vptr)
  endif()
  add_link_options(-fsanitize=${NYRA_SANITIZE})
endif()

# Optimised builds run at -O3 with link-time optimisation: a ray's path crosses the core's translation
# units (context, services, samplers, server) and each plug-in's own files many times per sample.
option(NYRA_OPTIMIZE "Build Release and RelWithDebInfo at -O3 with link-time optimisation" ON)
if(NYRA_OPTIMIZE AND NOT NYRA_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  add_compile_options(-O3)
  add_link_options(-O3)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT nyra_ipo_supported OUTPUT nyra_ipo_output)
  if(nyra_ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "Link-time optimisation not available: ${nyra_ipo_output}")
  endif()
endif()

# Every target sees the source tree's root, so includes read "sdk/utils/table.h".
include_directories("${PROJECT_SOURCE_DIR}")

# Environment common to every test: where the build put its libraries, modules and plug-ins.
set(NYRA_TEST_ENV
  "NYRA_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "NYRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "NYRA_PLUGIN_DIR=${NYRA_PLUGIN_DIR}"
  "NYRA_TEST_PLUGIN_DIR=${NYRA_TEST_PLUGIN_DIR}"
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=allocator_may_return_null=1:suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp")

# The Embree paths (instruction sets Embree 3 takes as "isa=...") this machine's processor runs, by
# its flags at configure time: the tests that trace through the core's ray server run once more on
# each (NYRA_EMBREE_CONFIG), so that a result that depends on the path shows on any machine. Each
# entry is "<isa>:<the top target Embree's verbose output names for it>". The single-ray kernels
# of "sse4.2" are the SSE2 ones in Embree 3.13. Sanitizer builds run the plain tests only (Embree
# is not instrumented, and its paths do not change what the sanitizers check).
set(NYRA_EMBREE_PATHS "")
if(NOT NYRA_SANITIZE AND EXISTS /proc/cpuinfo)
  file(STRINGS /proc/cpuinfo nyra_cpu_flags REGEX "^flags[ \t]*:" LIMIT_COUNT 1)
  string(REGEX REPLACE "^flags[ \t]*:" "" nyra_cpu_flags "${nyra_cpu_flags}")
  separate_arguments(nyra_cpu_flags UNIX_COMMAND "${nyra_cpu_flags}")
  foreach(entry IN ITEMS "sse2:SSE2:sse2" "sse4.2:SSE4.2:sse4_2" "avx:AVX:avx" "avx2:AVX2:avx2,fma,bmi1,bmi2"
      "avx512:AVX512[A-Z]*:avx512f,avx512cd,avx512dq,avx512bw,avx512vl")
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 2 needed)
    string(REPLACE "," ";" needed "${needed}")
    set(runs ON)
    foreach(flag IN LISTS needed)
      if(NOT flag IN_LIST nyra_cpu_flags)
        set(runs OFF)
      endif()
    endforeach()
    if(runs)
      list(GET entry 0 isa)
      list(GET entry 1 top)
      list(APPEND NYRA_EMBREE_PATHS "${isa}:${top}")
    endif()
  endforeach()
endif()
# A test run on a path that Embree refuses where it runs (a processor other than the configuring
# one's) is skipped: the core then says so and uses its default device.
set(NYRA_EMBREE_REFUSED "Embree refuses the device configuration")

# The tests that run threads of ours carry the label "threads" (the thread sanitizer's stage of
# .ci/run); nyra_threads_tests builds what they need: their programs, the plug-ins and the modules.
add_custom_target(nyra_threads_tests)

# nyra_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [RESOURCE_LOCK <lock>]
#                [ENV <VAR=value...>] [EMBREE_PATHS <gtest filter>])
# One GoogleTest program; each of its tests becomes a CTest test, found when the tests run.
# EMBREE_PATHS: the tests the filter takes run again on each of NYRA_EMBREE_PATHS, as
# <test>@<isa> (label "embree_paths").
function(nyra_add_gtest name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK;EMBREE_PATHS" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(nyra_threads_tests ${name})
  endif()
  nyra_discover_gtests(${name} "" "" "${ARG_ENV}" "${ARG_LABELS}" "${ARG_RESOURCE_LOCK}")
  if(ARG_EMBREE_PATHS)
    foreach(path IN LISTS NYRA_EMBREE_PATHS)
      string(REGEX REPLACE ":.*" "" isa "${path}")
      nyra_discover_gtests(${name} "${isa}" "${ARG_EMBREE_PATHS}" "${ARG_ENV};NYRA_EMBREE_CONFIG=isa=${isa}"
        "${ARG_LABELS};embree_paths" "${ARG_RESOURCE_LOCK}")
    endforeach()
  endif()
endfunction()

# The tests of one GoogleTest program, found when the tests run: all of them, or (with an Embree
# path) those the filter takes, named <test>@<isa>.
function(nyra_discover_gtests name isa filter env labels lock)
  set(list ${name}_TESTS)
  set(extra "")
  if(isa)
    string(MAKE_C_IDENTIFIER "${name}_${isa}_TESTS" list)
    set(extra TEST_SUFFIX "@${isa}" TEST_FILTER "${filter}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" TEST_LIST ${list} ${extra})
  # List-valued properties (the environment, labels) would be split apart by the discovery's
  # PROPERTIES, so a script that runs after the discovered tests are defined sets them whole.
  list(REMOVE_ITEM env "")
  list(REMOVE_ITEM labels "")
  set(env ${NYRA_TEST_ENV} ${env})
  set(props "ENVIRONMENT [==[${env}]==]")
  if(labels)
    string(APPEND props " LABELS [==[${labels}]==]")
  endif()
  if(lock)
    string(APPEND props " RESOURCE_LOCK [==[${lock}]==]")
  endif()
  if(isa)
    string(APPEND props " SKIP_REGULAR_EXPRESSION [==[${NYRA_EMBREE_REFUSED}]==]")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${list}_properties.cmake")
  file(WRITE "${script}"
    "if(${list})\n  set_tests_properties(\${${list}} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# A sanitized extension module needs the sanitizer's runtime loaded before the interpreter starts.
# The interpreter itself leaks by design at exit, so leak detection is off for Python tests.
set(NYRA_PYTHON_SANITIZE_ENV "")
if(NYRA_SANITIZE MATCHES "address|thread")
  if(NYRA_SANITIZE MATCHES "address")
    set(runtime libasan.so)
  else()
    set(runtime libtsan.so)
  endif()
  # The C++ runtime comes along, so that the sanitizer finds the exception functions it wraps.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
    OUTPUT_VARIABLE cxx_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(NYRA_PYTHON_SANITIZE_ENV "LD_PRELOAD=${runtime_path}:${cxx_runtime_path};PYTHONMALLOC=malloc"
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:allocator_may_return_null=1")
endif()

# nyra_add_python_test(<name> <script> [PYTHONPATH <dirs...>] [DEPENDS <targets...>] [RESOURCE_LOCK <lock>]
#                      [OWN_NETWORK] [EMBREE_PATHS] [LABELS <labels...>])
# A Python unittest script run by Debian's interpreter. OWN_NETWORK runs it in a network namespace of
# its own (scripts/own-network.sh): the fixed ports it binds are then its alone on the machine, which
# a RESOURCE_LOCK cannot promise beyond its own test run. EMBREE_PATHS runs it again on each of
# NYRA_EMBREE_PATHS, as <name>@<isa> (label "embree_paths").
function(nyra_add_python_test name script)
  cmake_parse_arguments(ARG "OWN_NETWORK;EMBREE_PATHS" "RESOURCE_LOCK" "PYTHONPATH;DEPENDS;ENV;LABELS" ${ARGN})
  set(path ${NYRA_BIN_DIR} ${ARG_PYTHONPATH})
  list(JOIN path ":" path)
  set(launcher "")
  if(ARG_OWN_NETWORK)
    set(launcher "${PROJECT_SOURCE_DIR}/scripts/own-network.sh")
  endif()
  set(runs ${name})
  if(ARG_EMBREE_PATHS)
    foreach(entry IN LISTS NYRA_EMBREE_PATHS)
      string(REGEX REPLACE ":.*" "" isa "${entry}")
      list(APPEND runs "${name}@${isa}")
    endforeach()
  endif()
  foreach(run IN LISTS runs)
    add_test(NAME ${run} COMMAND ${launcher} ${Python3_EXECUTABLE} -m unittest -v ${script}
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    set(env "${NYRA_TEST_ENV};PYTHONPATH=${path};${NYRA_PYTHON_SANITIZE_ENV};${ARG_ENV}")
    if(run MATCHES "@(.*)$")
      set_tests_properties(${run} PROPERTIES LABELS embree_paths
        SKIP_REGULAR_EXPRESSION "${NYRA_EMBREE_REFUSED}")
      string(APPEND env ";NYRA_EMBREE_CONFIG=isa=${CMAKE_MATCH_1}")
    endif()
    set_tests_properties(${run} PROPERTIES ENVIRONMENT "${env}")
    if(ARG_RESOURCE_LOCK)
      set_tests_properties(${run} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    if(ARG_LABELS)
      set_property(TEST ${run} APPEND PROPERTY LABELS ${ARG_LABELS})
    endif()
  endforeach()
endfunction()

# nyra_add_ruby_test(<name> <script> [RUBYLIB <dirs...>])
function(nyra_add_ruby_test name script)
  cmake_parse_arguments(ARG "" "" "RUBYLIB;ENV" ${ARGN})
  set(path ${NYRA_RUBY_DIR} ${ARG_RUBYLIB})
  list(JOIN path ":" path)
  find_program(NYRA_RUBY ruby REQUIRED)
  add_test(NAME ${name} COMMAND ${NYRA_RUBY} ${script} WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${NYRA_TEST_ENV};RUBYLIB=${path};${ARG_ENV}")
endfunction()

# nyra_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built into bench/ of the build tree and never registered as tests.
function(nyra_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT NYRA_BUILD_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
include(NyraPlugin)
add_dependencies(nyra_threads_tests nyra_plugins nyra_test_plugins)

# The heap-diagnostics allocation functions, for a test that calls the classes' own methods on
# objects a loaded HEAP_DIAGNOSTICS library made and frees, and so must allocate as that library
# does. The program's allocation functions serve every module of the process, the libraries built
# without a sanitizer too; the thread sanitizer, which pairs no allocations, would then follow their
# memory as the program's, so under it such a test keeps the process's own.
set(NYRA_TEST_HEAP_NEW $<TARGET_OBJECTS:plugfw_heapnew>)
if(NYRA_SANITIZE MATCHES "thread")
  set(NYRA_TEST_HEAP_NEW "")
endif()
