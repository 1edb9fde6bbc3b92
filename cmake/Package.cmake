# The Debian package of the program (cpack -G DEB, or "make package" at the top of the source tree).
#
#   /usr/lib/quorvane/             the program and the files it delivers to the settings directory
#   /usr/bin/quorvane              a link to the program
#   /usr/share/applications/       the desktop entry (opens .sql files)
#   /usr/share/icons/hicolor/      the icon
#
# The dependencies are those of the Debian libraries the program links (found by dpkg-shlibdeps) and the
# Qt platform plugins, which are loaded at run time. A SHA-256 file is written beside the package.
include(GNUInstallDirs)

set(QRV_PKG_DIR lib/quorvane)

install(TARGETS quorvane RUNTIME DESTINATION ${QRV_PKG_DIR})
install(FILES
          ${QRV_BIN_DIR}/qrv.db ${QRV_BIN_DIR}/QuorvaneDemo.db
          ${QRV_BIN_DIR}/Keywords.ini ${QRV_BIN_DIR}/Functions.ini
          ${QRV_BIN_DIR}/Drivers.ini ${QRV_BIN_DIR}/Connections.ini
        DESTINATION ${QRV_PKG_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The link in the search path, made at build time and installed as a link.
set(_link ${CMAKE_BINARY_DIR}/package/quorvane)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
file(CREATE_LINK ../lib/quorvane/quorvane ${_link} SYMBOLIC)
install(FILES ${_link} DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/quorvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop SQL client for many database systems")
# One string: several quoted parts would make a list joined with semicolons.
set(CPACK_PACKAGE_DESCRIPTION "Quorvane keeps named connections to PostgreSQL, MySQL and MariaDB, SQLite, \
Firebird and ODBC data sources, shows their objects in one tree, runs SQL in tabbed editors and works with \
the results in grids.")
set(CPACK_PACKAGE_CONTACT "Quorvane <support@quorvane.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.quorvane.com)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, ca-certificates")

include(CPack)
