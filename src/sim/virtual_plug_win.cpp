#include <windows.h>

#include "core/util/wide_win.h"
#include "sim/virtual_plug.h"

namespace orvane::sim {

bool ImageIsPlugged(const std::string& imagePath) {
  return ::GetFileAttributesW(win::FilePath(UnpluggedMarkerPath(imagePath)).c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool SetImagePlugged(const std::string& imagePath, bool plugged, std::string* error) {
  const std::string marker = UnpluggedMarkerPath(imagePath);
  const std::wstring wide = win::FilePath(marker);
  if (plugged) {
    if (::DeleteFileW(wide.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  } else {
    // An existing marker (or a link at its name) is left as it is: its
    // presence is all that counts.
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return true;
    }
  }
  if (error) *error = marker + ": " + win::ErrorText(::GetLastError());
  return false;
}

}  // namespace orvane::sim
