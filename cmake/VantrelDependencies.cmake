# The library's two dependencies, found the ordinary way on a Debian host.

find_package(PkgConfig REQUIRED)
if(VANTREL_FUZZERS)
  include(VantrelFuzzJsoncpp)
else()
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
endif()

# Debian's android-liblog-dev keeps the platform layout: <android/log.h> under
# /usr/include/android and liblog in the android/ folder of the multiarch library directory.
# It ships no pkg-config file.
find_path(LIBLOG_INCLUDE_DIR NAMES android/log.h PATH_SUFFIXES android)
find_library(LIBLOG_LIBRARY NAMES log PATH_SUFFIXES android)
if(NOT LIBLOG_INCLUDE_DIR OR NOT LIBLOG_LIBRARY)
  message(FATAL_ERROR "liblog not found (Debian: android-liblog-dev)")
endif()
get_filename_component(LIBLOG_LIBRARY_DIR "${LIBLOG_LIBRARY}" DIRECTORY)

if(NOT TARGET Android::log)
  add_library(Android::log UNKNOWN IMPORTED)
  set_target_properties(Android::log PROPERTIES
    IMPORTED_LOCATION "${LIBLOG_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIBLOG_INCLUDE_DIR}")
endif()
