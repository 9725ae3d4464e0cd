# Platform files: a source named *_win.cpp builds only for Windows, one named
# *_linux.cpp only for Linux, everything else on both. The same holds for
# tests (*_win_test.cpp, *_linux_test.cpp, and their *_threads_test.cpp
# forms). orvane_platform_filter(VAR) drops the other side's files from the
# list VAR.
if(WIN32)
  set(ORVANE_OTHER_PLATFORM linux)
else()
  set(ORVANE_OTHER_PLATFORM win)
endif()

function(orvane_platform_filter var)
  set(files ${${var}})
  list(FILTER files EXCLUDE REGEX "_${ORVANE_OTHER_PLATFORM}(_threads)?(_test)?\\.cpp$")
  set(${var} ${files} PARENT_SCOPE)
endfunction()
