# The Windows side of the build (MinGW-w64, see cmake/toolchains/). Everything
# the engine needs comes with the system; the rest is header-only or built
# from Debian's sources here.

# GoogleTest from the sources Debian's googletest package ships.
set(ORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
if(EXISTS ${ORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(GTest_FOUND TRUE)
endif()

# nlohmann/json is header-only: the host's headers through a folder of their
# own, so that the rest of /usr/include (glibc's) stays out of sight.
set(ORVANE_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${ORVANE_JSON_INCLUDE})
if(NOT EXISTS ${ORVANE_JSON_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${ORVANE_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ORVANE_JSON_INCLUDE}
  INTERFACE_INCLUDE_DIRECTORIES ${ORVANE_JSON_INCLUDE})

# Unicode Win32 API (the W functions) everywhere, Windows 10 and later.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
  # gmtime_r and localtime_r, as on Linux.
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L
  # 64-bit off_t, stat sizes and fseeko: update files may pass 2 GiB.
  _FILE_OFFSET_BITS=64)

# The system libraries of the engine's backends: HID and device enumeration,
# device-change notices, HTTP, hashing, sockets, shell folders.
set(ORVANE_WINDOWS_LIBS setupapi hid cfgmgr32 winhttp wininet bcrypt ws2_32 ole32 shell32 uuid advapi32)

# Test programs list their tests when CTest runs them (through Wine, in the
# prefix of the run), never while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Qt for Windows is shared (LGPL-3: a user can swap in their own Qt), so
# every program that links it gets Qt's DLLs beside it, as a Windows user
# gets them: the modules it may load, the platform plugins (windows; offscreen
# for the tests), the image formats and styles, Qt's own Chinese texts, and a
# qt.conf that makes the program's folder Qt's prefix. windeployqt does this
# on Windows; it does not run here.
function(orvane_deploy_qt target)
  set(dir $<TARGET_FILE_DIR:${target}>)
  set(dlls)
  foreach(module Core Gui Widgets Network Svg Test)
    if(TARGET Qt6::${module})
      list(APPEND dlls $<TARGET_FILE:Qt6::${module}>)
    endif()
  endforeach()
  set(commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} ${dir})
  foreach(plugin platforms:QWindowsIntegrationPlugin platforms:QOffscreenIntegrationPlugin
                 imageformats:QSvgPlugin imageformats:QICOPlugin iconengines:QSvgIconPlugin
                 styles:QWindowsVistaStylePlugin)
    string(REPLACE ":" ";" parts ${plugin})
    list(GET parts 0 kind)
    list(GET parts 1 name)
    if(TARGET Qt6::${name})
      list(APPEND commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/plugins/${kind}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::${name}> ${dir}/plugins/${kind})
    endif()
  endforeach()
  set(qm /usr/share/qt6/translations/qtbase_zh_CN.qm)
  if(EXISTS ${qm})
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/translations
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qm} ${dir}/translations)
  endif()
  list(APPEND commands
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/res/windows/qt.conf ${dir})
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
endfunction()
