# Install rules: headers, the library and a relocatable pkg-config file.

install(TARGETS vantrel
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vantrel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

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
