# vantrel_add_events(<target> SCHEMA <file>...): generates the typed report functions of each
# event schema at build time, with vantrel-gen, into the build tree, and adds their sources and
# include directory to <target>. One run generates them all, so that the names of one program's
# schemas are checked together. A schema or generator change regenerates them; a changed
# component name reconfigures. The target links Vantrel::vantrel itself and needs C++ enabled.
#
# VANTREL_GEN names the generator (the installed package and the library's own tree set it).

if(NOT Python3_EXECUTABLE)
  find_package(Python3 3.11 QUIET COMPONENTS Interpreter)
endif()

function(vantrel_add_events target)
  cmake_parse_arguments(ARG "" "" "SCHEMA" ${ARGN})
  if(NOT ARG_SCHEMA OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: vantrel_add_events(<target> SCHEMA <file>...)")
  endif()
  if(NOT Python3_EXECUTABLE)
    message(FATAL_ERROR "vantrel_add_events needs Python 3.11 or later (tomllib)")
  endif()
  if(NOT VANTREL_GEN OR NOT EXISTS "${VANTREL_GEN}")
    message(FATAL_ERROR "vantrel_add_events: no vantrel-gen (VANTREL_GEN='${VANTREL_GEN}')")
  endif()
  get_filename_component(gen_dir "${VANTREL_GEN}" DIRECTORY)
  file(GLOB gen_sources "${gen_dir}/vantrel_gen/*.py" "${gen_dir}/../share/vantrel/gen/vantrel_gen/*.py")

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/vantrel_events/${target}")
  set(schemas "")
  set(outputs "")
  foreach(schema IN LISTS ARG_SCHEMA)
    get_filename_component(schema "${schema}" ABSOLUTE)
    list(APPEND schemas "${schema}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${schema}")
    # The outputs are named for the component, which the schema declares on a line of its own.
    file(STRINGS "${schema}" component_line REGEX "^[ \t]*component[ \t]*=")
    string(REGEX MATCH "\"([a-z][a-z0-9_]*)\"" component_match "${component_line}")
    if(NOT CMAKE_MATCH_1)
      message(FATAL_ERROR "vantrel_add_events: ${schema} declares no component = \"name\"")
    endif()
    set(stem "${out_dir}/${CMAKE_MATCH_1}_events")
    list(APPEND outputs "${stem}.h" "${stem}.hpp" "${stem}.cpp")
  endforeach()
  list(JOIN ARG_SCHEMA " " listed)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${Python3_EXECUTABLE}" "${VANTREL_GEN}" generate ${schemas} -o "${out_dir}"
    # The generator leaves unchanged files alone; the stamp tells the build it ran.
    COMMAND "${CMAKE_COMMAND}" -E touch ${outputs}
    DEPENDS ${schemas} "${VANTREL_GEN}" ${gen_sources}
    COMMENT "Generating the report functions of ${listed}"
    VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${out_dir}>")
endfunction()
