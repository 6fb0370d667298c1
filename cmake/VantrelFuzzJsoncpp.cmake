# The fuzz build's jsoncpp: Debian's own source of the installed libjsoncpp-dev, which fuzz/
# compiles with the build's coverage and sanitizer flags (vantrel_fuzz_jsoncpp), so that the
# fuzzer sees into the parser and the writer and not only into the library's calls to them.
#
# It takes the name every target links jsoncpp by, PkgConfig::JSONCPP. Programs link it whole and
# statically; libvantrel.so links none, and its jsoncpp symbols bind at load time to the copy in
# the program (the linker exports from a program what a shared library on its link line needs).
# One jsoncpp, instrumented, in every process of this build; the other builds keep the system's.

set(VANTREL_FUZZ_JSONCPP_SOURCE "" CACHE PATH
  "An unpacked jsoncpp source tree for the fuzz build (empty: Debian's source of the installed libjsoncpp-dev, fetched at configure time)")
set(VANTREL_JSONCPP_SOURCE_DIR "${VANTREL_FUZZ_JSONCPP_SOURCE}")
if(NOT VANTREL_JSONCPP_SOURCE_DIR)
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/debian-source" libjsoncpp-dev
            "${CMAKE_BINARY_DIR}/jsoncpp-source"
    OUTPUT_VARIABLE VANTREL_JSONCPP_SOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "fuzz: no jsoncpp source to instrument (scripts/debian-source failed)")
  endif()
endif()
if(NOT EXISTS "${VANTREL_JSONCPP_SOURCE_DIR}/src/lib_json/json_reader.cpp")
  message(FATAL_ERROR "fuzz: ${VANTREL_JSONCPP_SOURCE_DIR} holds no jsoncpp source")
endif()
message(STATUS "fuzz: jsoncpp from ${VANTREL_JSONCPP_SOURCE_DIR}")

add_library(PkgConfig::JSONCPP INTERFACE IMPORTED)
set_target_properties(PkgConfig::JSONCPP PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VANTREL_JSONCPP_SOURCE_DIR}/include"
  INTERFACE_LINK_LIBRARIES
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_fuzz_jsoncpp>>")
