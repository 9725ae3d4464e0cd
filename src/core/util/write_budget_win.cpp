// The free space of the volume an open file or folder lives on, for this
// user (quotas included), found through the handle's own path.
#include <windows.h>

#include <string>

#include "core/util/wide_win.h"
#include "core/util/write_budget.h"

namespace orvane {

uint64_t FreeSpaceOf(int fd) {
  const HANDLE h = win::HandleOfFd(fd);
  if (h == INVALID_HANDLE_VALUE) return UINT64_MAX;
  std::wstring path(1024, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
  if (n >= path.size()) {
    path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= path.size()) return UINT64_MAX;
  path.resize(n);
  // The folder itself, or the folder a file is in.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos) path.resize(slash + 1);
  }
  if (path.empty() || path.back() != L'\\') path += L'\\';
  ULARGE_INTEGER avail{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &avail, nullptr, nullptr)) return UINT64_MAX;
  return avail.QuadPart;
}

}  // namespace orvane
