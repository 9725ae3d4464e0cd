// A scratch folder for the Windows tests, under the user's temporary folder
// and with Chinese characters in its name (every path below it then takes
// the wide functions' road), removed with everything in it afterwards.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "core/update/file_helpers.h"
#include "core/util/wide_win.h"

namespace orvane::test {

class WinFolder {
 public:
  WinFolder() {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    m_path = win::Narrow(std::wstring_view(base, n)) + "更新测试-" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(counter++);
    ::CreateDirectoryW(win::FilePath(m_path).c_str(), nullptr);
  }
  ~WinFolder() { DeleteTree(m_path); }
  WinFolder(const WinFolder&) = delete;
  WinFolder& operator=(const WinFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "\\" + name; }

 private:
  std::string m_path;
};

inline bool WriteFileW(const std::string& path, const std::string& data) {
  const HANDLE h = ::CreateFileW(win::FilePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ok = ::WriteFile(h, data.data(), DWORD(data.size()), &n, nullptr) && n == data.size();
  ::CloseHandle(h);
  return ok;
}

inline bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(win::FilePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadFd(int fd) {
  std::string out;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(win::HandleOfFd(fd), buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  return out;
}

// A symbolic link (a reparse point) at `link` to `target`; false where the
// file system, the user's rights or Wine cannot make one (the caller skips).
inline bool MakeLink(const std::string& link, const std::string& target, bool folder) {
  // Wine 8 answers success and makes nothing: the link must be there.
  return ::CreateSymbolicLinkW(win::FilePath(link).c_str(), win::FilePath(target).c_str(),
                               (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
         (::GetFileAttributesW(win::FilePath(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
         ::GetFileAttributesW(win::FilePath(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace orvane::test
