# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads:
# std::thread and <filesystem> work). Programs link the runtime statically,
# so no libstdc++ or winpthread DLL travels with them; tests and other
# programs CMake runs go through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVANE_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine64 is not on PATH in Debian 12; the wine wrapper picks it for .exe
# files of 64 bits.
find_program(ORVANE_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE})
endif()

# Qt for Windows (scripts/build-qt-windows.sh), when ORVANE_QT_PREFIX names
# its install: found there, with the host's moc, rcc and uic (the same Qt
# version) doing the build-time work.
if(ORVANE_QT_PREFIX)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORVANE_QT_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${ORVANE_QT_PREFIX})
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt for the cross build's tools")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake packages")
endif()
