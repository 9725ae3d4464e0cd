// The update history's file on Windows: %LOCALAPPDATA%\orvane\history (or
// orvane-data\history beside the program in portable mode),
// appended through a handle opened for appending only, so each line lands
// whole after whatever is there, even with two writers.
#include <windows.h>

#include "core/history/data_folder.h"
#include "core/history/history_file.h"
#include "core/history/update_history.h"
#include "core/util/wide_win.h"

namespace orvane {

namespace {

std::string Failure(const std::string& what) { return what + ": " + win::ErrorText(::GetLastError()); }

}  // namespace

// On Windows the history lives with the tool's other files for this user.
std::string DefaultHistoryPath() {
  const std::string folder = UserDataFolder();
  return folder.empty() ? folder : folder + "\\history";
}

bool AppendHistoryLine(const std::string& path, const std::string& record, std::string* error) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error)) return false;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
  // the file as one piece. A link at the name is opened as itself and refused.
  const HANDLE h = ::CreateFileW(win::FilePath(path).c_str(), FILE_APPEND_DATA | GENERIC_READ | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = Failure("cannot open " + path);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    ::CloseHandle(h);
    if (error) *error = "cannot open " + path + ": not a regular file";
    return false;
  }
  std::string line = record + "\n";
  // A line cut short earlier (a crash, a full disk) must not swallow this
  // record: start on a line of our own.
  const uint64_t size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  if (size > 0) {
    char last = '\n';
    DWORD got = 0;
    OVERLAPPED at{};
    at.Offset = DWORD(size - 1);
    at.OffsetHigh = DWORD((size - 1) >> 32);
    if (::ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n') line.insert(line.begin(), '\n');
  }
  DWORD written = 0;
  bool ok = ::WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr) && written == line.size();
  if (!ok && error) *error = written ? "cannot write " + path + ": the disk is full" : Failure("cannot write " + path);
  if (ok && !::FlushFileBuffers(h)) {
    ok = false;
    if (error) *error = Failure("cannot sync " + path);
  }
  if (!::CloseHandle(h) && ok) {
    ok = false;
    if (error) *error = Failure("cannot close " + path);
  }
  return ok;
}

CHistoryFile::~CHistoryFile() {
  if (m_handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool CHistoryFile::Open(const std::string& path, std::string& error) {
  m_path = path;
  const HANDLE h = ::CreateFileW(win::FilePath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD why = ::GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND)
      error = "cannot read " + path + ": " + win::ErrorText(why);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(h);
    error = "cannot read " + path + ": not a regular file";
    return false;
  }
  m_handle = reinterpret_cast<intptr_t>(h);
  m_size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return true;
}

bool CHistoryFile::ReadAt(uint64_t offset, char* data, size_t size, std::string& error) {
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD n = 0;
    const DWORD want = size > 0x10000000 ? 0x10000000 : DWORD(size);
    if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), data, want, &n, &at)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) {
        error = Failure("cannot read " + m_path);
        return false;
      }
      n = 0;
    }
    if (n == 0) {
      error = "cannot read " + m_path + ": it was cut shorter while it was read";
      return false;
    }
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

}  // namespace orvane
