# The operators' Debian package, orvalis-server-tools, made by CPack (scripts/package-linux
# tools): the publisher, packsmith and the headless updater, their manual pages, and the server's
# pieces (download.php, the nginx example, the cache's settings). The launcher is not in it: a
# server has no desktop, and players get the launcher bound to a server, from the operator.

# Manual pages from the programs' own --help, so that they never say other than the programs.
find_program(HELP2MAN help2man REQUIRED)
set(man_pages "")
foreach(tool_entry "orvalis-publish|publish a game folder as an Orvalis update server's web root"
                   "packsmith|bind an Orvalis launcher to a server"
                   "orvalis-update|bring a game folder up to date from an Orvalis update server")
  string(REPLACE "|" ";" tool_entry "${tool_entry}")
  list(GET tool_entry 0 tool)
  list(GET tool_entry 1 summary)
  set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
  # Compressed, as Debian keeps its manual pages.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${summary} --output=${page}
            $<TARGET_FILE:${tool}>
    COMMAND gzip -9 -n -f ${page}
    DEPENDS ${tool}
    COMMENT "Writing the manual page of ${tool}"
    VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server-tools)

install(FILES server/download.php server/nginx.conf.example
  DESTINATION ${CMAKE_INSTALL_DATADIR}/orvalis-server-tools COMPONENT server-tools)
install(DIRECTORY server/trafficserver
  DESTINATION ${CMAKE_INSTALL_DATADIR}/orvalis-server-tools COMPONENT server-tools)

set(CPACK_PACKAGE_NAME orvalis)
set(CPACK_PACKAGE_VENDOR "Orvalis")
set(CPACK_PACKAGE_CONTACT "Orvalis launcher developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server-tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SERVER-TOOLS_PACKAGE_NAME orvalis-server-tools)
set(CPACK_DEBIAN_SERVER-TOOLS_PACKAGE_SECTION games)
# The libraries the programs link, as dpkg-shlibdeps finds them; the server's pieces run on
# PHP with its bzip2 module behind nginx.
set(CPACK_DEBIAN_SERVER-TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SERVER-TOOLS_PACKAGE_RECOMMENDS "php-fpm | php-cli, php-bz2")
set(CPACK_DEBIAN_SERVER-TOOLS_PACKAGE_SUGGESTS "nginx | nginx-light, trafficserver")
set(CPACK_COMPONENT_SERVER-TOOLS_DESCRIPTION
  "Tools to run an Orvalis game update server
orvalis-publish turns a game folder into the update server's web root (the file list
files.xml, one bzip2 object per file, block maps for patches, download.php for batch
requests); packsmith binds a launcher to the server's addresses and keys; orvalis-update
brings a game folder up to date without a window. The nginx example and the Traffic Server
settings are in /usr/share/orvalis-server-tools.")
include(CPack)
