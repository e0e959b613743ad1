# Debian packages, one per install component: "tirella" (the client with its libraries and
# assets) and "tirella-club-server". Built by scripts/package.
set(CPACK_GENERATOR DEB)
# Installing (and so packaging) needs only what is installed, not the tests and benchmarks:
# scripts/package builds those targets itself.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME tirella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tirella)
set(CPACK_PACKAGE_CONTACT "Tirella <info@tirella.it>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client server)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.tirella.it/)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the binaries themselves; the private libraries are searched in their folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# CPack adds an ldconfig call to postinst and postrm for any library under /usr/lib, also a private
# folder such as ours: a harmless no-op that lintian notes as a warning.

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME tirella)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION misc)
# The icon theme of the window's icon, the SVG loader for the assets' icons, TLS for HTTPS through GIO;
# libsoup and libsecret are opened on first use, so the binaries' own dependencies do not name them.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "hicolor-icon-theme, librsvg2-common, glib-networking, libsoup-3.0-0, libsecret-1-0")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "desktop client of an Italian archery club
Tirella is the program of an archery club for its members, coaches and
officers: the training diary with score sheets on a drawn target face or in a
score table, statistics, competitions, the club's bulletin board, the
warehouse and the club's administration and accounting. Every text of the
program is in Italian.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tirella-club-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "reference club server for Tirella
tirella-club-server speaks the club protocol of the Tirella client over TLS on
port 9181 and keeps the club's data in an SQLite database. It comes with a
hardened systemd unit, a key file, an online backup command and an integrity
check of the database.")

include(CPack)
