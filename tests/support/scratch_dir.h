// Scratch folders for the tests that the platforms share, removed with
// everything in them when the test program ends, and a private temporary
// directory pointed at one of them.
#pragma once

#include <string>

namespace orvane::test {

// The platform's path separator, for paths the tests build and compare.
#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif

// A fresh folder under the test's temporary location; empty on failure.
std::string MakeScratchDir();
// Removes `dir` with everything in it when the test program ends.
void RemoveAtExit(const std::string& dir);

// A path of the build machine (a build product, a file a ctest fixture
// wrote) as this program sees it: through Wine's drive Z: on Windows.
std::string HostPath(const std::string& path);

// Points the private temporary directory at a fresh scratch folder for the
// object's life (XDG_RUNTIME_DIR on Linux, TMP and TEMP on Windows).
class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir();
  ~ScopedRuntimeDir();
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;
  const std::string& Path() const { return m_dir; }
  // The private temporary directory inside it, ending in its separator.
  std::string PrivateDir() const;

 private:
  std::string m_dir, m_old, m_oldTemp;
  bool m_hadOld = false, m_hadOldTemp = false;
};

}  // namespace orvane::test
