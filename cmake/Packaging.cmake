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
#   /usr/share/man/man1/{PyranaDemo,pyrana-check,wsq}.1.gz   manual pages
#   /usr/share/doc/pyranademo/copyright, changelog.gz        licence, history
#   /usr/share/pyranademo/test.wsq                 the sample WSQ file
#   <programdir>/windows-x64/, windows-x86/        pyrana-check.exe with our two
#                                                  DLLs (its defaults): the Linux
#                                                  pyrana-check runs it under Wine
#                                                  for a pair of DLLs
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

# Removing the package removes the rule: reloaded again so that readers
# plugged in lose the access it gave (as on installation, nothing happens
# without udev running).
file(WRITE ${PYRANA_DEB_SCRIPTS}/postrm [=[
#!/bin/sh
set -e
if [ "$1" = remove ] || [ "$1" = purge ]; then
  if command -v udevadm >/dev/null 2>&1 && [ -S /run/udev/control ]; then
    udevadm control --reload-rules || true
    udevadm trigger --subsystem-match=usb --action=change || true
  fi
fi
exit 0
]=])
file(CHMOD ${PYRANA_DEB_SCRIPTS}/postrm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The documentation Debian asks of every package: the licence as a
# machine-readable copyright file made from LICENSE, and the changelog and
# manual pages compressed with gzip -9n (no name or time stamp, so the same
# sources give the same bytes). The version has no Debian revision (a native
# package), so the changelog is changelog.gz.
set(PYRANA_DOC_BUILD ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${PYRANA_DOC_BUILD})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE PYRANA_LICENSE_LINES)
set(PYRANA_LICENSE_BODY "")
set(PYRANA_IN_BODY OFF)
foreach(line IN LISTS PYRANA_LICENSE_LINES)
  # The permission text follows the title and the copyright line.
  if(line MATCHES "^Permission is hereby granted")
    set(PYRANA_IN_BODY ON)
  endif()
  if(PYRANA_IN_BODY)
    if(line STREQUAL "")
      string(APPEND PYRANA_LICENSE_BODY " .\n")
    else()
      string(APPEND PYRANA_LICENSE_BODY " ${line}\n")
    endif()
  endif()
endforeach()
file(WRITE ${PYRANA_DOC_BUILD}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: PyranaDemo
Upstream-Contact: PyranaDemo maintainers <maintainers@pyranademo.invalid>

Files: *
Copyright: 2026 The PyranaDemo developers
License: Expat
${PYRANA_LICENSE_BODY}")
install(FILES ${PYRANA_DOC_BUILD}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pyranademo)

set(PYRANA_GZIPPED)
foreach(source docs/changelog docs/man/PyranaDemo.1 docs/man/pyrana-check.1 docs/man/wsq.1)
  get_filename_component(name ${source} NAME)
  set(out ${PYRANA_DOC_BUILD}/${name}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${PROJECT_SOURCE_DIR}/${source} ${out}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND PYRANA_GZIPPED ${out})
endforeach()
add_custom_target(package_doc ALL DEPENDS ${PYRANA_GZIPPED})
install(FILES ${PYRANA_DOC_BUILD}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pyranademo)
set(PYRANA_MAN_PAGES ${PYRANA_DOC_BUILD}/PyranaDemo.1.gz ${PYRANA_DOC_BUILD}/wsq.1.gz)
if(TARGET pyrana-check)
  list(APPEND PYRANA_MAN_PAGES ${PYRANA_DOC_BUILD}/pyrana-check.1.gz)
endif()
install(FILES ${PYRANA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/samples/test.wsq DESTINATION ${CMAKE_INSTALL_DATADIR}/pyranademo)

# The Windows checkers, cross-built by scripts/package-deb.sh: a folder
# holding windows-x64/ and windows-x86/, each pyrana-check.exe, ID_Fpr.dll
# and ID_FprCap.dll. Wine runs them, so Wine is recommended, not required:
# the package works without it for everything but DLLs.
set(PYRANA_WINDOWS_CHECKERS "" CACHE PATH "Folder with windows-x64/ and windows-x86/ checkers to install beside pyrana-check")
if(PYRANA_WINDOWS_CHECKERS AND TARGET pyrana-check)
  install(DIRECTORY ${PYRANA_WINDOWS_CHECKERS}/ DESTINATION ${PYRANA_INSTALL_PROGRAMDIR})
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, wine64")
  # 32-bit DLLs need Debian's wine32 of the i386 architecture.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine32")
endif()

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
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PYRANA_DEB_SCRIPTS}/postinst ${PYRANA_DEB_SCRIPTS}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
