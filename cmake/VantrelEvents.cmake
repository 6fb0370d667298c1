# Declared events in a CMake project: vantrel-gen generates the typed report functions of each
# event schema at build time into the build tree, again when a schema or the generator changes.
# One run generates all the schemas of a target, so that their names are checked together.
#
#   vantrel_add_events(<target> SCHEMA <file>... [BASELINE <old>...] [RECORDS_ONLY])
#     compiles the generated sources into <target> and gives it their include directory and
#     Vantrel::vantrel.
#   vantrel_add_events_library(<name> SCHEMA <file>... [BASELINE <old>...] [RECORDS_ONLY])
#     builds them once, as the static library <name> (position-independent), which any number of
#     targets link: it carries the include directory and Vantrel::vantrel to them.
#
# The generated sources are compiled as C++17 (-std=c++17) whatever the target's standard, and
# C++ is enabled where the project enabled only C: a C target includes the generated C header
# and links as C++. A target of an older C++ standard includes the C header too (the C++ header
# needs C++17). BASELINE gives the earlier version of each schema, in the same order: the build
# then runs `vantrel-gen check` (with --records-only under RECORDS_ONLY) and fails where the new
# one breaks the old records or callers.
#
# What was generated, and where, is told by properties of <target> (or <name>), for instance for
# `zoevd --schema`:
#   VANTREL_EVENTS_DIR          the folder of the generated files
#   VANTREL_EVENTS_REGISTRIES   each schema's <component>_events.registry.json
#   VANTREL_EVENTS_JSON_SCHEMAS each event's <component>_<event>.schema.json
#
# VANTREL_GEN names the generator (the installed package and the library's own tree set it).

if(NOT Python3_EXECUTABLE)
  find_package(Python3 3.11 QUIET COMPONENTS Interpreter)
endif()

# Generates the files of every schema into the build tree, adds the sources and their include
# directory to `target` and sets its properties; `target` links Vantrel::vantrel with `scope`.
# Arguments: target, the calling function's name, the scope, then the keywords of
# vantrel_add_events.
function(_vantrel_generate_events target caller scope)
  cmake_parse_arguments(ARG "RECORDS_ONLY" "" "SCHEMA;BASELINE" ${ARGN})
  if(NOT ARG_SCHEMA OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "usage: ${caller}(<target> SCHEMA <file>... [BASELINE <old>...] [RECORDS_ONLY])")
  endif()
  list(LENGTH ARG_SCHEMA schema_count)
  list(LENGTH ARG_BASELINE baseline_count)
  if(ARG_BASELINE AND NOT baseline_count EQUAL schema_count)
    message(FATAL_ERROR "${caller}: one BASELINE per SCHEMA, in the same order")
  endif()
  if(NOT Python3_EXECUTABLE)
    message(FATAL_ERROR "${caller} needs Python 3.11 or later (tomllib)")
  endif()
  if(NOT VANTREL_GEN OR NOT EXISTS "${VANTREL_GEN}")
    message(FATAL_ERROR "${caller}: no vantrel-gen (VANTREL_GEN='${VANTREL_GEN}')")
  endif()
  get_filename_component(gen_dir "${VANTREL_GEN}" DIRECTORY)
  # The generator's code, its data and the library's limits it reads, in the source tree or
  # installed.
  file(GLOB gen_sources "${gen_dir}/vantrel_gen/*.py" "${gen_dir}/vantrel_gen/*.txt"
    "${gen_dir}/../../include/vantrel/limits.h"
    "${gen_dir}/../share/vantrel/gen/vantrel_gen/*.py"
    "${gen_dir}/../share/vantrel/gen/vantrel_gen/*.txt"
    "${gen_dir}/../share/vantrel/gen/vantrel_gen/limits.h")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/vantrel_events/${target}")
  set(check_mode "")
  if(ARG_RECORDS_ONLY)
    set(check_mode --records-only)
  endif()

  set(schemas "")
  set(checks "")
  set(baselines "")
  set(index 0)
  foreach(schema IN LISTS ARG_SCHEMA)
    get_filename_component(schema "${schema}" ABSOLUTE)
    list(APPEND schemas "${schema}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${schema}")
    if(ARG_BASELINE)
      list(GET ARG_BASELINE ${index} baseline)
      get_filename_component(baseline "${baseline}" ABSOLUTE)
      list(APPEND baselines "${baseline}")
      list(APPEND checks COMMAND "${Python3_EXECUTABLE}" "${VANTREL_GEN}" check ${check_mode}
        "${baseline}" "${schema}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  # The generator itself names what it writes; schemas with problems, each alone or together,
  # stop here, each problem on a line of its own.
  list(JOIN ARG_SCHEMA " " listed)
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${VANTREL_GEN}" outputs ${schemas}
    # A generator that does not answer stops the configure with a line rather than holding it.
    TIMEOUT 120
    OUTPUT_VARIABLE outputs ERROR_VARIABLE problems RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${caller}: vantrel-gen refuses ${listed}:\n${problems}")
  endif()
  string(REGEX REPLACE "\n$" "" outputs "${outputs}")
  string(REPLACE "\n" ";" outputs "${outputs}")
  list(TRANSFORM outputs PREPEND "${out_dir}/")
  add_custom_command(
    OUTPUT ${outputs}
    ${checks}
    COMMAND "${Python3_EXECUTABLE}" "${VANTREL_GEN}" generate ${schemas} -o "${out_dir}"
    # The generator leaves unchanged files alone; the stamp tells the build it ran.
    COMMAND "${CMAKE_COMMAND}" -E touch ${outputs}
    DEPENDS ${schemas} ${baselines} "${VANTREL_GEN}" ${gen_sources}
    COMMENT "Generating the report functions of ${listed}"
    VERBATIM)
  set(registries "")
  set(json_schemas "")
  foreach(name IN LISTS outputs)
    if(name MATCHES "\\.cpp$")
      set_property(SOURCE "${name}" APPEND PROPERTY COMPILE_OPTIONS -std=c++17)
    elseif(name MATCHES "\\.registry\\.json$")
      list(APPEND registries "${name}")
    elseif(name MATCHES "\\.schema\\.json$")
      list(APPEND json_schemas "${name}")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${out_dir}>")
  target_link_libraries(${target} ${scope} Vantrel::vantrel)
  set_property(TARGET ${target} PROPERTY VANTREL_EVENTS_DIR "${out_dir}")
  set_property(TARGET ${target} APPEND PROPERTY VANTREL_EVENTS_REGISTRIES ${registries})
  set_property(TARGET ${target} APPEND PROPERTY VANTREL_EVENTS_JSON_SCHEMAS ${json_schemas})
endfunction()

# C++ can be enabled only at the scope of a directory, which a macro keeps.
macro(_vantrel_enable_cxx)
  get_property(_vantrel_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT "CXX" IN_LIST _vantrel_languages)
    enable_language(CXX)
  endif()
  unset(_vantrel_languages)
endmacro()

function(_vantrel_add_events target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vantrel_add_events: no target ${target}")
  endif()
  _vantrel_generate_events(${target} vantrel_add_events PRIVATE ${ARGN})
endfunction()

function(_vantrel_add_events_library name)
  add_library(${name} STATIC)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  _vantrel_generate_events(${name} vantrel_add_events_library PUBLIC ${ARGN})
endfunction()

macro(vantrel_add_events)
  _vantrel_enable_cxx()
  _vantrel_add_events(${ARGN})
endmacro()

macro(vantrel_add_events_library)
  _vantrel_enable_cxx()
  _vantrel_add_events_library(${ARGN})
endmacro()
