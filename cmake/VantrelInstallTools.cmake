# The command-line tools and their manual pages, as the component `tools`: a library-only install
# (`cmake --install BUILD --component library`) leaves them out.

# vantrel-read needs neither libvantrel nor libfuse3.
install(TARGETS vantrel-read RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/read/vantrel-read.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

if(NOT TARGET zoevd)
  message(STATUS "zoevd is not built (libfuse3 missing): the tools are not installed")
  return()
endif()

# vantrel-send reaches libvantrel and liblog, neither of which is on the loader's path under a
# prefix of one's own (and liblog never is on Debian): it carries both folders, the library's
# relative to its own, so that the installed tree may be moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VANTREL_TOOLS_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH VANTREL_TOOLS_TO_LIBDIR "/root/${CMAKE_INSTALL_BINDIR}"
    "/root/${CMAKE_INSTALL_LIBDIR}")
  set(VANTREL_TOOLS_LIBDIR "$ORIGIN/${VANTREL_TOOLS_TO_LIBDIR}")
endif()
set_target_properties(vantrel-send PROPERTIES
  INSTALL_RPATH "${VANTREL_TOOLS_LIBDIR};${LIBLOG_LIBRARY_DIR}")

install(TARGETS zoevd vantrel-send RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/zoevd/zoevd.8
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/send/vantrel-send.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
