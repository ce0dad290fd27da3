# The Debian package (cpack -G DEB, or the "package" target): everything `cmake --install` puts
# under the prefix. Its file name is the one the website's download link names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrovane)
set(CPACK_PACKAGE_VENDOR "Kestrovane")
set(CPACK_PACKAGE_CONTACT "Kestrovane <support@${KESTROVANE_WEBSITE_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Use an Apple TV Siri Remote to control the desktop")
# Debian wants the extended description in lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Kestrovane turns an Apple TV Siri Remote (A1513, A1962, A2540, A2854)
into a controller for a Linux desktop: click, double-click and hold on each
button become keyboard shortcuts, media keys or mouse clicks, with
per-application profiles; the touch surface moves the pointer; the Siri
button holds a dictation application's push-to-talk key.

The udev rules it needs are installed under /usr/share/kestrovane/udev but
not applied: see kestrovane(1).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTROVANE_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KESTROVANE_PACKAGE_ARCH})
set(CPACK_DEBIAN_FILE_NAME "kestrovane_${PROJECT_VERSION}-${KESTROVANE_BUILD_NUMBER}_${KESTROVANE_PACKAGE_ARCH}.deb")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${KESTROVANE_WEBSITE_HOST}")
# The shared libraries' packages come from dpkg-shlibdeps (the X11 platform plugin comes with
# Qt's GUI library); Qt's Wayland platform is loaded at run time where it is installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded when first needed, so dpkg-shlibdeps does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libsqlite3-0, libssl3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bluez, upower, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
