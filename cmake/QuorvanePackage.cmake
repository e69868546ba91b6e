# The Debian package (cpack -G DEB in the build folder, or ./dev package):
# the install rules under /usr, binaries stripped, its dependencies read
# from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for people who buy on eBay")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps the My eBay buying lists of your accounts and your favourites, runs saved searches and counts their unread results, shows items with pictures and variations, and bids and buys.")
set(QUORVANE_PACKAGE_CONTACT "Quorvane maintainers <maintainers@quorvane.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QUORVANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision carries the build number: 2.1-345.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVANE_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's window-system
# plugins (xcb, wayland).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The desktop keychain that keeps the accounts; pkexec only for a one-folder
# copy, which this package is not. The desktop's sound theme fills the
# alarm sound pop-up, and the media backend's GStreamer plugins decode its
# Ogg files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, sound-theme-freedesktop, gstreamer1.0-plugins-base")
include(CPack)
