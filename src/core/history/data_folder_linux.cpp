// The program's folder from /proc/self/exe; the marker checked with stat().
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/history/data_folder.h"

namespace orvane {

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink neither adds a terminating null nor reports truncation, so a result that fills the
    // buffer may be cut; the loop then doubles the buffer (4096, 8192, ...) and tries again.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (size_t(n) < buffer.size()) {
      const std::string path(buffer.data(), size_t(n));
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return {};
      // A program at the root, e.g. "/orvane", gives "/" rather than an empty folder.
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string PortableDataFolderOf(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  const std::string base = programFolder.back() == '/' ? programFolder : programFolder + "/";
  struct stat st {};
  // A failed stat (missing marker or unreachable folder) and a directory named like the marker
  // both mean not portable.
  if (::stat((base + kPortableMarkerName).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return base + kPortableDataName;
}

std::string UserDataFolder() {
  if (std::string portable = PortableDataFolder(); !portable.empty()) return portable;
  // A relative XDG_DATA_HOME is invalid and ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/orvane";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/orvane";
  return {};
}

// Mode 0700: the user's own files.
bool MakeFolders(const std::string& dir, std::string* error) {
  // Creates each prefix that ends before a '/', then the whole path: "/a/b" makes "/a" then
  // "/a/b". Starting at 1 skips the root, and EEXIST is passed over.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = "cannot create " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace orvane
