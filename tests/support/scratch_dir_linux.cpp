#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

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
      std::filesystem::remove_all(dir, ec);
    }
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_dirs;
};

}  // namespace

std::string MakeScratchDir() {
  std::string tmpl = ::testing::TempDir() + "orvane-net-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return std::string();
  ScratchDirs::Instance().Add(tmpl);
  return tmpl;
}

ScopedRuntimeDir::ScopedRuntimeDir() : m_dir(MakeScratchDir()) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  m_hadOld = old != nullptr;
  if (old) m_old = old;
  ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
}

ScopedRuntimeDir::~ScopedRuntimeDir() {
  if (m_hadOld)
    ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

std::string ScopedRuntimeDir::PrivateDir() const { return m_dir + "/orvane/"; }

}  // namespace orvane::test
