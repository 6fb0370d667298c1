# Install rules: headers, the library, a relocatable pkg-config file and a relocatable CMake
# package. Both carry PROJECT_VERSION, the one place the version is written. They form the
# component `library`; the tools are the component `tools` (VantrelInstallTools.cmake).

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME library)

install(TARGETS vantrel EXPORT VantrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vantrel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The driver's header for readers of the device, beside the library's: <vantrel/zoev.h>.
install(FILES ${PROJECT_SOURCE_DIR}/kernel/include/vantrel/zoev.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel)

# vantrel.pc finds its prefix relative to its own folder, so the installed tree works wherever
# `cmake --install --prefix` puts it.
set(VANTREL_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${VANTREL_PKGCONFIG_DIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR must be relative for a relocatable vantrel.pc")
endif()
file(RELATIVE_PATH VANTREL_PC_TO_PREFIX "/root/${VANTREL_PKGCONFIG_DIR}" "/root")
string(REGEX REPLACE "/$" "" VANTREL_PC_TO_PREFIX "${VANTREL_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantrel.pc.in ${PROJECT_BINARY_DIR}/vantrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantrel.pc DESTINATION ${VANTREL_PKGCONFIG_DIR})

# The CMake package: its files locate the prefix from their own folder, like vantrel.pc. They are
# configured into a folder that find_package() does not search, since the build tree holds no
# exported targets: a find_package(Vantrel) pointed at the build tree finds nothing rather than a
# package without targets. It needs an installed tree (cmake --install, any prefix).
include(CMakePackageConfigHelpers)
set(VANTREL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vantrel")
set(package_dir "${PROJECT_BINARY_DIR}/package-config")
install(EXPORT VantrelTargets NAMESPACE Vantrel:: DESTINATION ${VANTREL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VantrelConfig.cmake.in
  ${package_dir}/VantrelConfig.cmake
  INSTALL_DESTINATION ${VANTREL_CMAKE_DIR})
# One ABI per major version: the SONAME carries the major, so does the compatibility rule.
write_basic_package_version_file(${package_dir}/VantrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${package_dir}/VantrelConfig.cmake
  ${package_dir}/VantrelConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VantrelEvents.cmake
  DESTINATION ${VANTREL_CMAKE_DIR})

include(VantrelInstallTools)
