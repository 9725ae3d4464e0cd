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

install(FILES res/desktop/${ORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES res/desktop/${ORVANE_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${ORVANE_APP_ID}.xml)
configure_file(res/desktop/${ORVANE_APP_ID}.metainfo.xml ${PROJECT_BINARY_DIR}/res/${ORVANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/res/${ORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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
