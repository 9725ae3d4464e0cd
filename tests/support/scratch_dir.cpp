// The scratch folders' removal, the same on every platform.
#include <filesystem>
#include <mutex>
#include <vector>

#include "scratch_dir.h"

namespace orvane::test {

namespace {

// The scratch folders of this process, removed when it exits.
class ScratchDirs {
 public:
  static ScratchDirs& Instance() {
    static ScratchDirs dirs;
    return dirs;
  }
  void Add(const std::string& dir) {
    std::lock_guard lock(m_mutex);
    m_dirs.push_back(dir);
  }
  ~ScratchDirs() {
    for (const std::string& dir : m_dirs) {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(std::u8string(dir.begin(), dir.end())), ec);
    }
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_dirs;
};

}  // namespace

void RemoveAtExit(const std::string& dir) { ScratchDirs::Instance().Add(dir); }

}  // namespace orvane::test
