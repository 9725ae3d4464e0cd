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
