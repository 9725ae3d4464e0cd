# orvane.exe's resources (res/windows/): the application icon, the version
# information and the manifest. The icon is rendered from our SVG by the
# build machine's orvane-render-icon, built here for it (cmake/host-tools/):
# the Windows one could only run under Wine.
include(ExternalProject)

set(ORVANE_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(ORVANE_HOST_RENDER_ICON ${ORVANE_HOST_TOOLS_DIR}/orvane-render-icon)
ExternalProject_Add(orvane_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host-tools
  BINARY_DIR ${ORVANE_HOST_TOOLS_DIR}
  CMAKE_ARGS -DORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
  # The host's own compiler and Qt, whatever this build was given.
  CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH= -DCMAKE_PREFIX_PATH:PATH=
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ORVANE_HOST_RENDER_ICON})

# orvane.manifest with the project's version, configured into `dir`.
function(orvane_configure_manifest dir)
  set(ORVANE_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/orvane.manifest ${dir}/orvane.manifest @ONLY)
endfunction()

# Adds the resources to `target` (the window's program).
function(orvane_windows_resources target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(ico ${dir}/orvane.ico)
  set(small ${PROJECT_SOURCE_DIR}/res/icons/orvane-small.svg)
  set(large ${PROJECT_SOURCE_DIR}/res/icons/orvane.svg)
  # The sizes the shell asks for at 100 % to 200 %; the smallest has a
  # drawing of its own, on whole pixels.
  add_custom_command(OUTPUT ${ico}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${ORVANE_HOST_RENDER_ICON} --ico ${ico}
            ${small} 16 ${large} 20 ${large} 24 ${large} 32 ${large} 40 ${large} 48 ${large} 64 ${large} 256
    DEPENDS orvane_host_tools ${ORVANE_HOST_RENDER_ICON} ${small} ${large}
    VERBATIM)
  orvane_configure_manifest(${dir})
  set(ORVANE_ICO_FILE ${ico})
  set(ORVANE_MANIFEST_FILE ${dir}/orvane.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/orvane.rc.in ${dir}/orvane.rc @ONLY)
  set_source_files_properties(${dir}/orvane.rc PROPERTIES OBJECT_DEPENDS "${ico};${dir}/orvane.manifest")
  target_sources(${target} PRIVATE ${dir}/orvane.rc)
endfunction()

# The manifest alone, for the other programs that show the window's parts
# (the widget tests): the same code page and DPI handling as orvane.exe.
function(orvane_windows_manifest target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  orvane_configure_manifest(${dir})
  file(CONFIGURE OUTPUT ${dir}/manifest.rc CONTENT "1 24 \"${dir}/orvane.manifest\"\n")
  set_source_files_properties(${dir}/manifest.rc PROPERTIES OBJECT_DEPENDS ${dir}/orvane.manifest)
  target_sources(${target} PRIVATE ${dir}/manifest.rc)
endfunction()
