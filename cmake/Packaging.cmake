# The Debian package: cpack -G DEB in a release build configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package-deb.sh does both).
#
# Layout (/usr/lib/<multiarch>/pyranademo is PYRANA_INSTALL_PROGRAMDIR):
#   /usr/bin/PyranaDemo, /usr/bin/pyrana-check   links into the program folder
#   /usr/bin/wsq                                   self-contained (codec linked in)
#   <programdir>/PyranaDemo, pyrana-check          RUNPATH $ORIGIN
#   <programdir>/libID_FprCap.so, libID_Fpr.so     the simulated scanner and our
#                                                  algorithm, found by default
#   <programdir>/fprint/libID_FprCap.so            the libfprint one, --capture
#   /usr/lib/udev/rules.d/70-pyranademo-...rules   readers for seated users
#   /usr/share/applications, /usr/share/icons      desktop entry and icons
#
# Why links and not the programs themselves in /usr/bin: the loader resolves
# $ORIGIN from the program's real path (/proc/self/exe), so a link in
# /usr/bin still finds the libraries beside the program, the programs carry
# the same single RUNPATH as in the build tree, and no shared library lands in
# /usr/bin, where it would be found by anything that searches there.
if(WIN32 OR APPLE OR NOT PYRANA_BUILD_GUI)
  return()
endif()

# Links in bin/ to the programs in the program folder, made at configure time
# and installed as links.
set(PYRANA_LINK_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${PYRANA_LINK_DIR})
file(RELATIVE_PATH PYRANA_BIN_TO_PROGRAMS /${CMAKE_INSTALL_BINDIR} /${PYRANA_INSTALL_PROGRAMDIR})
set(PYRANA_LINKED_PROGRAMS PyranaDemo)
if(TARGET pyrana-check)
  list(APPEND PYRANA_LINKED_PROGRAMS pyrana-check)
endif()
foreach(program ${PYRANA_LINKED_PROGRAMS})
  file(REMOVE ${PYRANA_LINK_DIR}/${program})
  file(CREATE_LINK ${PYRANA_BIN_TO_PROGRAMS}/${program} ${PYRANA_LINK_DIR}/${program} SYMBOLIC)
  install(FILES ${PYRANA_LINK_DIR}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# After installation the udev rule applies at once to readers already
# plugged in; without udev running (a chroot, a container) nothing happens.
set(PYRANA_DEB_SCRIPTS ${CMAKE_BINARY_DIR}/deb-scripts)
file(MAKE_DIRECTORY ${PYRANA_DEB_SCRIPTS})
file(WRITE ${PYRANA_DEB_SCRIPTS}/postinst [=[
#!/bin/sh
set -e
if [ "$1" = configure ] && command -v udevadm >/dev/null 2>&1 && [ -S /run/udev/control ]; then
  udevadm control --reload-rules || true
  udevadm trigger --subsystem-match=usb --action=change || true
fi
exit 0
]=])
file(CHMOD ${PYRANA_DEB_SCRIPTS}/postinst PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pyranademo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "PyranaDemo")
set(CPACK_PACKAGE_CONTACT "PyranaDemo maintainers <maintainers@pyranademo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test tool for live-scan fingerprint capture devices")
set(CPACK_PACKAGE_DESCRIPTION "PyranaDemo opens a fingerprint capture device, shows its live preview with
the image quality, takes three shots of one finger and reports their
qualities, the mean match score and a compression score. It drives a
capture-device library and a fingerprint algorithm library loaded at run
time. The package brings a simulated scanner (the default), a capture
library for libfprint's image-capable USB readers (PyranaDemo --capture),
a fingerprint algorithm library with a WSQ codec, the wsq command-line
tool and pyrana-check, which checks a library pair against the contract.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pyranademo_1.0.0.1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pyranademo.invalid/")
# Qt, libfprint, GLib and the C++ runtime from what the binaries link
# (dpkg-shlibdeps, from dpkg-dev); the font is loaded by name, so it is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PYRANA_DEB_SCRIPTS}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
