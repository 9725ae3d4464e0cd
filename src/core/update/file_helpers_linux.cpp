/*
 * Lists folders, walks trees through a callback, opens update files and deletes trees on POSIX.
 * Each walk or delete starts from a folder descriptor and lists it with ListFolderAt, which gives
 * sorted names without "." and "..". It descends with openat and O_NOFOLLOW from the parent's
 * descriptor, so a symlink inside the tree is reported or unlinked as itself and never entered.
 * Each descriptor opened for a subfolder is closed before the next entry is handled. Most failures
 * are silent; only FindFiles returns a count or -1, and only OpenRegularFile sets error text.
 */
#include "core/update/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

// Flags for entering a subfolder: O_NOFOLLOW makes openat fail on a symlink placed at the name
// after listing, O_DIRECTORY fails on anything that is not a folder, and O_CLOEXEC keeps the
// descriptor out of child processes.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

uint32_t AttributesOf(mode_t mode) {
  if (S_ISDIR(mode)) return kAttrDirectory;
  if (S_ISLNK(mode)) return kAttrSymlink;
  if (S_ISREG(mode)) return 0;
  return kAttrOther;
}

// d_type is used when the file system fills it in. For DT_UNKNOWN it falls back to fstatat without
// following links. A failed stat counts as kAttrOther, so the entry is neither entered nor treated
// as a regular file.
uint32_t AttributesOf(int dirfd, const dirent& e) {
  switch (e.d_type) {
    case DT_DIR: return kAttrDirectory;
    case DT_LNK: return kAttrSymlink;
    case DT_REG: return 0;
    case DT_UNKNOWN: break;
    default: return kAttrOther;
  }
  struct stat st {};
  if (::fstatat(dirfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return kAttrOther;
  return AttributesOf(st.st_mode);
}

std::string WithSlash(const std::string& folder) {
  return (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
}

// Returns -1 when this folder cannot be listed; otherwise it returns the number of callback calls
// made here and below. With recurse, subfolders are entered and not passed to the callback. A
// nonzero callback result stops only this level, so the parent levels go on with their next
// entries.
int FindFilesAt(int dirfd, const std::string& folder, const FindCallback& callback, bool recurse,
                std::string& result) {
  std::vector<DirEntry> entries;
  if (!ListFolderAt(dirfd, entries)) return -1;
  // The folder's own entries come first, as the listing gives them.
  entries.insert(entries.begin(), {{".", kAttrDirectory}, {"..", kAttrDirectory}});
  const std::string prefix = WithSlash(folder);
  int count = 0;
  for (const DirEntry& e : entries) {
    const std::string path = prefix + e.name;
    if (recurse && e.attributes == kAttrDirectory) {
      // "." and ".." reach the callback only without recurse; with recurse they are skipped so the
      // walk does not loop.
      if (e.name == "." || e.name == "..") continue;
      const int sub = ::openat(dirfd, e.name.c_str(), kOpenFolder);
      if (sub < 0) continue;
      // The trailing "/" keeps WithSlash from adding another: with folder "a" and entry "b" the
      // path is "a/b", "a/b/" is passed down, and the prefix there stays "a/b/".
      const int n = FindFilesAt(sub, path + "/", callback, recurse, result);
      ::close(sub);
      // A subfolder that failed to list returns -1, which is dropped rather than subtracted.
      if (n > 0) count += n;
      continue;
    }
    ++count;
    if (callback(path, e.attributes, result) != 0) break;
  }
  return count;
}

// Removes depth first, because unlinkat with AT_REMOVEDIR fails on a folder that still has
// entries. Errors are ignored, and anything left behind makes the removal of its parent fail as
// well.
void DeleteContentsAt(int dirfd) {
  std::vector<DirEntry> entries;
  if (!ListFolderAt(dirfd, entries)) return;
  for (const DirEntry& e : entries) {
    if (e.attributes == kAttrDirectory) {
      const int sub = ::openat(dirfd, e.name.c_str(), kOpenFolder);
      if (sub >= 0) {
        DeleteContentsAt(sub);
        ::close(sub);
      }
      ::unlinkat(dirfd, e.name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirfd, e.name.c_str(), 0);
    }
  }
}

}  // namespace

// Opening "." relative to dirfd gives fdopendir a descriptor of its own, so closedir closes that
// one and the caller's dirfd stays open. Sorting compares bytes, so "B" comes before "a".
bool ListFolderAt(int dirfd, std::vector<DirEntry>& out) {
  out.clear();
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back({name, AttributesOf(dirfd, *e)});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

// "a/b/c.qzv" gives "c.qzv", a path without a slash is returned whole, and a trailing slash gives
// an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open of a fifo from waiting for a writer. The result is true for anything
  // that opens and is not a folder, fifos and devices included.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool file = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return file;
}

// Checks the type by path, opens the file, then checks the type again on the descriptor itself.
// The fcntl call clears O_NONBLOCK, so later reads block as normal. With noFollow, lstat and
// O_NOFOLLOW make a symlink at the name fail.
int OpenRegularFile(const std::string& path, std::string* error, bool noFollow) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return -1;
  };
  if (path.empty()) return fail("no file named");
  struct stat st {};
  const int found = noFollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (found != 0) return fail("cannot open " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file");
  // Without blocking: whatever replaced the file since is looked at before use.
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) return fail("cannot open " + path + ": " + std::strerror(errno));
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return fail(path + " is not a regular file");
  }
  return fd;
}

// The named folder is opened without O_NOFOLLOW, so a link that names it is followed; only entries
// below it are never followed.
int FindFiles(const std::string& folder, const FindCallback& callback, bool recurse, std::string& result) {
  if (folder.empty()) return -1;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int n = FindFilesAt(fd, folder, callback, recurse, result);
  ::close(fd);
  return n;
}

void DeleteTree(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return;
  struct stat st {};
  // lstat looks at the name itself, so a symlink to a folder takes the unlink branch below.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());  // a link at the folder's name goes, its target stays
    return;
  }
  const int fd = ::open(path.c_str(), kOpenFolder);
  if (fd >= 0) {
    DeleteContentsAt(fd);
    ::close(fd);
  }
  ::rmdir(path.c_str());
}

}  // namespace orvane
