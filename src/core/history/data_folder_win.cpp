// The program's folder from GetModuleFileNameW; the marker checked with
// GetFileAttributesW (wide paths throughout: the folder may hold Chinese).
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "core/history/data_folder.h"
#include "core/util/wide_win.h"

namespace orvane {

std::string ProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return {};
    // A name that did not fit comes back cut to the buffer's size.
    if (n < buffer.size()) {
      // The wide name becomes UTF-8; either separator counts, and a name with none gives an empty
      // folder.
      const std::string path = win::Narrow(std::wstring_view(buffer.data(), n));
      const size_t slash = path.find_last_of("\\/");
      return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    // Bounds the doubling: from 261 the buffer grows to 33408 at most, and a name still cut short
    // after that gives an empty result.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string PortableDataFolderOf(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  const char last = programFolder.back();
  const std::string base = last == '\\' || last == '/' ? programFolder : programFolder + "\\";
  const DWORD attributes = ::GetFileAttributesW(win::FilePath(base + kPortableMarkerName).c_str());
  // INVALID_FILE_ATTRIBUTES (missing or unreadable marker) and a folder named like the marker both
  // mean not portable.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return base + kPortableDataName;
}

std::string UserDataFolder() {
  if (std::string portable = PortableDataFolder(); !portable.empty()) return portable;
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {};
  std::string dir = win::Narrow(local);
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir + "\\orvane";
}

bool MakeFolders(const std::string& dir, std::string* error) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '\\' && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    // A prefix such as "C:" names the drive, which cannot be created, so it is skipped.
    if (part.size() == 2 && part[1] == ':') continue;  // the drive itself
    // Like an existing folder, ERROR_ACCESS_DENIED on a prefix is passed over so the walk goes on
    // to deeper folders; a real failure surfaces at one of those.
    if (!::CreateDirectoryW(win::FilePath(part).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS &&
        ::GetLastError() != ERROR_ACCESS_DENIED) {
      if (error) *error = "cannot create " + part + ": " + win::ErrorText(::GetLastError());
      return false;
    }
  }
  return true;
}

}  // namespace orvane
