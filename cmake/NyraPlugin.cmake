# nyra_add_plugin(<Name> SOURCES <files...> [LIBS <targets...>] [HEAP_DIAGNOSTICS] [TEST])
# One plug-in library nyra_<Name>.so in ${NYRA_PLUGIN_DIR} (with TEST: ${NYRA_TEST_PLUGIN_DIR}).
# It is a module without the lib prefix that exports getLibDesc and nothing else, resolves
# every symbol at link time and links the core, the plug-in framework and the SDK. LIBS adds the
# static libraries of shared plug-in code; HEAP_DIAGNOSTICS gives the library its own operator new
# that reports the heap's state when an allocation fails.
set(NYRA_PLUGIN_VERSION_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/nyra_plugin.map")

# Every plug-in library, and every test plug-in library, so tests can depend on them.
add_custom_target(nyra_plugins)
add_custom_target(nyra_test_plugins)

function(nyra_add_plugin name)
  cmake_parse_arguments(ARG "HEAP_DIAGNOSTICS;TEST" "" "SOURCES;LIBS" ${ARGN})
  set(target nyra_${name})
  add_library(${target} MODULE ${ARG_SOURCES})
  if(ARG_HEAP_DIAGNOSTICS)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:plugfw_heapnew>)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} plugfw nyra sdk)
  if(ARG_TEST)
    set(dir "${NYRA_TEST_PLUGIN_DIR}")
    add_dependencies(nyra_test_plugins ${target})
  else()
    set(dir "${NYRA_PLUGIN_DIR}")
    add_dependencies(nyra_plugins ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${dir}"
    BUILD_RPATH "$ORIGIN/../lib"
    LINK_DEPENDS "${NYRA_PLUGIN_VERSION_SCRIPT}")
  target_link_options(${target} PRIVATE -Wl,--no-undefined "-Wl,--version-script=${NYRA_PLUGIN_VERSION_SCRIPT}")
endfunction()
