// The file helpers on Windows: wide paths (any name, any length), regular
// files only, and walks that never pass through a reparse point (a junction
// or a link is reported as a link and removed as itself).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <vector>

#include "core/update/file_helpers.h"
#include "core/util/wide_win.h"

namespace orvane {

namespace {

// Every share right is granted, so a handle held here does not keep others from reading, writing,
// deleting or renaming the same object.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The reparse test comes first because a junction also carries the directory bit; reporting it as
// a link keeps walks and deletes out of it. Device entries are kAttrOther, and everything else
// counts as a regular file (0).
uint32_t AttributesOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kAttrSymlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kAttrDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return kAttrOther;
  return 0;
}

std::string WithSlash(const std::string& folder) {
  // Either separator counts as a trailing one, so "C:\\dir\\" is kept as it is.
  return (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) ? folder : folder + "/";
}

// A folder opened as itself (a reparse point at the name is not followed).
HANDLE OpenFolder(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW return a handle to a folder. On failure
  // the result is INVALID_HANDLE_VALUE.
  return ::CreateFileW(win::FilePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// OpenFolder opens a link as itself, so this check turns away a handle to a link or a file, such
// as a folder replaced by a junction between listing and opening.
bool IsRealFolder(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool ListFolderHandle(HANDLE h, std::vector<DirEntry>& out) {
  out.clear();
  std::vector<uint8_t> buffer(64 * 1024);
  // The first call uses the restart class, so the listing starts from the first entry even on a
  // handle that was listed before; later calls continue where the last one stopped.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    // ERROR_NO_MORE_FILES ends the listing normally. Any other error fails the whole listing, and
    // the entries collected so far stay in out.
    if (!::GetFileInformationByHandleEx(h, kind, buffer.data(), DWORD(buffer.size()))) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) break;
      return false;
    }
    kind = FileIdBothDirectoryInfo;
    size_t offset = 0;
    for (;;) {
      // Each call fills the buffer with a chain of variable-length records; NextEntryOffset leads
      // to the next one, and 0 marks the last.
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      // FileNameLength counts bytes and the name has no terminator, so the length is divided by
      // the size of wchar_t.
      const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") out.push_back({win::Narrow(name), AttributesOf(e->FileAttributes)});
      if (e->NextEntryOffset == 0) break;
      offset += e->NextEntryOffset;
    }
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

// Follows the counting rules of the POSIX walk. Subfolders are reopened by path rather than
// relative to h, and IsRealFolder checks each one before it is entered.
int FindFilesIn(HANDLE h, const std::string& folder, const FindCallback& callback, bool recurse,
                std::string& result) {
  std::vector<DirEntry> entries;
  if (!ListFolderHandle(h, entries)) return -1;
  entries.insert(entries.begin(), {{".", kAttrDirectory}, {"..", kAttrDirectory}});
  const std::string prefix = WithSlash(folder);
  int count = 0;
  for (const DirEntry& e : entries) {
    const std::string path = prefix + e.name;
    if (recurse && e.attributes == kAttrDirectory) {
      if (e.name == "." || e.name == "..") continue;
      const HANDLE sub = OpenFolder(path);
      if (sub == INVALID_HANDLE_VALUE) continue;
      // A subfolder that became a link or a file after listing counts 0. Forward slashes are added
      // even on Windows.
      const int n = IsRealFolder(sub) ? FindFilesIn(sub, path + "/", callback, recurse, result) : 0;
      ::CloseHandle(sub);
      if (n > 0) count += n;
      continue;
    }
    ++count;
    if (callback(path, e.attributes, result) != 0) break;
  }
  return count;
}

// Failures are ignored; a folder that is not empty is left in place by RemoveDirectoryW.
void RemoveOne(const std::wstring& path, bool folder) {
  // A read-only file or folder would stay; what we remove is ours to remove.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (folder)
    ::RemoveDirectoryW(path.c_str());
  else
    ::DeleteFileW(path.c_str());
}

// The listing handle is closed before anything is removed. Folder entries are emptied by
// recursion, which reopens them by path and stops at one that has become a link, before
// RemoveDirectoryW, which needs an empty folder.
void DeleteContents(const std::string& folder) {
  const HANDLE h = OpenFolder(folder);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<DirEntry> entries;
  const bool listed = IsRealFolder(h) && ListFolderHandle(h, entries);
  ::CloseHandle(h);
  if (!listed) return;
  for (const DirEntry& e : entries) {
    const std::string path = WithSlash(folder) + e.name;
    const std::wstring wide = win::FilePath(path);
    if (e.attributes == kAttrDirectory) {
      DeleteContents(path);
      RemoveOne(wide, true);
    } else {
      // A junction or a link to a folder is a folder to the system: removed
      // as itself, its target untouched.
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      RemoveOne(wide, attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    }
  }
}

}  // namespace

bool ListFolderAt(int dirfd, std::vector<DirEntry>& out) {
  // dirfd is a C runtime descriptor, and win::HandleOfFd gives the handle behind it;
  // INVALID_HANDLE_VALUE means there is none.
  const HANDLE h = win::HandleOfFd(dirfd);
  return h != INVALID_HANDLE_VALUE && ListFolderHandle(h, out);
}

std::string FileNameOf(const std::string& path) {
  // "C:\\x\\y.qzv" gives "y.qzv" through the separator branch, while the drive-relative "C:y.qzv"
  // gives "y.qzv" through the colon branch.
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return path.substr(slash + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // Backup semantics let a folder open here, so a folder is answered false by its attributes
  // rather than by a failed open.
  const HANDLE h = ::CreateFileW(win::FilePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool file = ::GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ::CloseHandle(h);
  return file;
}

int OpenRegularFile(const std::string& path, std::string* error, bool noFollow) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return -1;
  };
  if (path.empty()) return fail("no file named");
  const std::wstring wide = win::FilePath(path);
  // Device names ("CON", "NUL", "COM1") are not files, whatever folder they
  // seem to be in; the handle's type tells them apart below.
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD why = ::GetLastError();
    // CreateFileW without backup semantics fails with ERROR_ACCESS_DENIED on a folder, so the
    // attributes decide between "not a regular file" and an unreadable file.
    if (why == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(path + " is not a regular file");
    }
    return fail("cannot open " + path + ": " + win::ErrorText(why));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // FILE_TYPE_DISK rules out consoles, pipes and character devices. The attribute mask rules out
  // folders and reparse points; a reparse point can only appear here with noFollow, since
  // otherwise the target is opened.
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
    ::CloseHandle(h);
    return fail(path + " is not a regular file");
  }
  // The handle becomes a C runtime descriptor opened read-only, the form the callers read from.
  const int fd = win::FdOfHandle(h, _O_RDONLY);
  if (fd < 0) return fail("cannot open " + path + ": too many open files");
  return fd;
}

int FindFiles(const std::string& folder, const FindCallback& callback, bool recurse, std::string& result) {
  if (folder.empty()) return -1;
  // The folder named may itself be reached through a link (as on Linux);
  // below it nothing is followed.
  const HANDLE h = ::CreateFileW(win::FilePath(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  // -1 comes only from an empty name, a failed open or a failed top-level listing.
  const int n = FindFilesIn(h, folder, callback, recurse, result);
  ::CloseHandle(h);
  return n;
}

void DeleteTree(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (path.empty()) return;
  const std::wstring wide = win::FilePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A link goes as itself, a file is deleted, and a real folder is emptied before it is removed.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    RemoveOne(wide, attributes & FILE_ATTRIBUTE_DIRECTORY);  // the link goes, its target stays
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    RemoveOne(wide, false);
    return;
  }
  DeleteContents(path);
  RemoveOne(wide, true);
}

}  // namespace orvane
