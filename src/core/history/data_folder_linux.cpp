// The program's folder from /proc/self/exe; the marker checked with stat().
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/history/data_folder.h"

namespace orvane {

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (size_t(n) < buffer.size()) {
      const std::string path(buffer.data(), size_t(n));
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return {};
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string PortableDataFolderOf(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  const std::string base = programFolder.back() == '/' ? programFolder : programFolder + "/";
  struct stat st {};
  if (::stat((base + kPortableMarkerName).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return base + kPortableDataName;
}

}  // namespace orvane
