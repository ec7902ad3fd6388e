# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package (cpack -G DEB), made from a build configured with TANDRIL_PACKAGE=ON: such a
# build carries no certificate of the build's CA and the stand-in makes its own CA at run time.
set(CPACK_PACKAGE_NAME tandril)
set(CPACK_PACKAGE_VENDOR "Tandril")
set(CPACK_PACKAGE_CONTACT "Tandril developers <tandril@tandril.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small instant-messaging client for the MSNP8 protocol")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION "Tandril signs in with an e-mail address and a password, shows the
contacts and their presence, sets the user's own status, chats one-to-one,
manages the contact list and tells of new e-mail. Its interface is in French.
.
The package also holds tandril-server, a local stand-in for the messenger
service (dispatch, notification and switchboard servers and the Passport login
over HTTPS) with demo accounts, and its systemd user unit.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links (Qt 6 Core, Gui, Widgets, Network, Sql) come from dpkg-shlibdeps; what
# is loaded at run time must be named: Qt SQL's SQLite driver (the stand-in's store, which brings
# libsqlite3), the window system plugins (X11's in qt6-qpa-plugins, Wayland's in qt6-wayland, so
# that the client runs natively in a Wayland session), and openssl, which makes the stand-in's
# own CA.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, qt6-wayland, openssl")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageCheck.cmake")
set(CPACK_TANDRIL_PACKAGE_BUILD "${TANDRIL_PACKAGE}")
include(CPack)
