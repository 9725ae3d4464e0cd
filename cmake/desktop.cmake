# Desktop integration installed with the programs: the desktop entry, the
# update file's type, the AppStream metainfo, the manual pages and the bash
# completion. The application id below is the desktop file's name; the window
# sets the same with QGuiApplication::setDesktopFileName.
set(ORVANE_APP_ID io.orvane.Orvane)
include(GNUInstallDirs)

# The window exists once the main window is built; the rule serves both.
if(TARGET orvane)
  install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES res/desktop/${ORVANE_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${ORVANE_APP_ID}.xml)
configure_file(res/desktop/${ORVANE_APP_ID}.metainfo.xml ${PROJECT_BINARY_DIR}/res/${ORVANE_APP_ID}.metainfo.xml @ONLY)
# The desktop entry and the metainfo describe the window: installed with it.
if(TARGET orvane)
  install(FILES res/desktop/${ORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_BINARY_DIR}/res/${ORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES res/completion/orvane-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Manual pages, with this version filled in and compressed as Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(ORVANE_MAN_PAGES)
foreach(page orvane-cli.1 orvane.1)
  configure_file(docs/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}
    VERBATIM)
  list(APPEND ORVANE_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(orvane_man_pages ALL DEPENDS ${ORVANE_MAN_PAGES})
# The window's page only with the window.
install(FILES ${PROJECT_BINARY_DIR}/man/orvane-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET orvane)
  install(FILES ${PROJECT_BINARY_DIR}/man/orvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package: `cpack -G DEB` in the build folder makes
# orvane_<version>_<arch>.deb; scripts/package-test.sh builds and checks it.
set(ORVANE_DEB_DOC ${CMAKE_INSTALL_DATADIR}/doc/orvane)
install(FILES res/debian/copyright DESTINATION ${ORVANE_DEB_DOC})
configure_file(res/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(orvane_deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${ORVANE_DEB_DOC})
install(FILES res/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT "The Orvane developers <dev@orvane.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "update tool for in-car radar detectors")
set(CPACK_PACKAGE_DESCRIPTION
  "Writes update files (.qzv) into in-car radar detectors connected over USB,
fetches the newest data for the device's brand and changes the device's
settings, from a desktop window (orvane) or a terminal (orvane-cli). Every
update that writes to a device is kept in an update history.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvane.io/)
# Depends from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The job prefers an installed 7-Zip for archives.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS 7zip)
if(TARGET orvane)
  # Qt's X11 platform plugin is only recommended by libqt6gui6, yet the window
  # cannot start without a platform; Wayland's, a font for the Chinese texts
  # and Qt's Chinese translations (its standard buttons and file dialog) are
  # recommended.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/res/debian/postinst ${PROJECT_SOURCE_DIR}/res/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
