# The Debian package (cpack -G DEB in the build folder, or ./dev package):
# the install rules under /usr, binaries stripped, its dependencies read
# from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for people who buy on eBay")
# Wrapped as Debian's description lines are (under 80 columns).
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps the My eBay buying lists of your accounts (watch list, bids, best
offers, won and lost items) and your favourites, runs saved searches and
counts their unread results, shows items with their description, pictures,
shipping and variations, and bids and buys.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${QUORVANE_HOMEPAGE_URL}")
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
# Items open in the browser through xdg-open where no desktop portal answers.
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", xdg-utils")

# A package-managed copy is never updated by the program, so the package
# leaves out what only self-updating needs: the root update helper, the
# installer service and their polkit action (install component folder, which
# `cmake --install` and the one-folder copy keep). It takes the default
# component and the package's own (component debian: the modules' place, the
# changelog), which a plain install leaves out.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")

# The copyright file (machine-readable) and the Debian changelog, from the
# licence setting, the version and the build number.
set(qv_doc ${PROJECT_BINARY_DIR}/package-doc)
string(TIMESTAMP qv_year "%Y" UTC)
string(TIMESTAMP qv_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(QUORVANE_LICENSE MATCHES "^LicenseRef-")
  set(qv_license_text "All rights reserved. No part of this program may be used, copied or
 passed on other than as its makers allow.")
else()
  set(qv_license_text "The terms of the licence named by this SPDX expression.")
endif()
file(CONFIGURE OUTPUT ${qv_doc}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvane
Upstream-Contact: ${QUORVANE_PACKAGE_CONTACT}
Source: ${QUORVANE_HOMEPAGE_URL}

Files: *
Copyright: ${qv_year} ${QUORVANE_DEVELOPER_NAME}
License: ${QUORVANE_LICENSE}

License: ${QUORVANE_LICENSE}
 ${qv_license_text}
")
file(CONFIGURE OUTPUT ${qv_doc}/changelog.Debian CONTENT
"quorvane (${PROJECT_VERSION}-${QUORVANE_BUILD_NUMBER}) unstable; urgency=medium

  * Quorvane ${PROJECT_VERSION}, build ${QUORVANE_BUILD_NUMBER}.

 -- ${QUORVANE_PACKAGE_CONTACT}  ${qv_changelog_date}
")
# gzip -9n as Debian wants it (no name or time stamp in the file).
execute_process(COMMAND gzip -9n INPUT_FILE ${qv_doc}/changelog.Debian
                OUTPUT_FILE ${qv_doc}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${qv_doc}/copyright DESTINATION share/doc/quorvane)
install(FILES ${qv_doc}/changelog.Debian.gz DESTINATION share/doc/quorvane COMPONENT debian EXCLUDE_FROM_ALL)
include(CPack)
