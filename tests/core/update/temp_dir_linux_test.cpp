// The private per-user temporary directory.
#include "core/update/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane {
namespace {

// Each test gets its own root made by mkdtemp and may point XDG_RUNTIME_DIR and TMPDIR into it.
// Both variables are saved and put back because they hold for the whole test process.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "orvane-tmp-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the name of the folder it made.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl;
    Save("XDG_RUNTIME_DIR", m_runtime);
    Save("TMPDIR", m_tmpdir);
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", m_runtime);
    Restore("TMPDIR", m_tmpdir);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);  // nothing left in the temporary location
  }
  static void Save(const char* name, std::pair<bool, std::string>& into) {
    // Whether the variable was set is kept apart from its value, so an unset variable is unset
    // again rather than set empty.
    const char* v = std::getenv(name);
    into = {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& from) {
    if (from.first)
      ::setenv(name, from.second.c_str(), 1);
    else
      ::unsetenv(name);
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // lstat reports a symlink itself, not its target; a missing path gives 0, which never equals
    // 0700.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::string m_root;
  std::pair<bool, std::string> m_runtime, m_tmpdir;
};

TEST_F(TempDirTest, RuntimeDirectoryFirstThenTmpdir) {
  ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
  EXPECT_EQ(MakeTempPath("Tmp"), m_root + "/orvane/Tmp");
  EXPECT_EQ(ModeOf(m_root + "/orvane"), 0700u);

  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", (m_root + "/").c_str(), 1);
  // TMPDIR given with a trailing slash still yields a single separator; the fallback name carries
  // the effective user id and ends in a separator.
  const std::string expected = m_root + "/orvane-" + std::to_string(::geteuid()) + "/";
  EXPECT_EQ(PrivateTempDir(), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);
}

// A runtime directory others may write to, or another user's, is passed over
// for the temporary location instead of failing the job.
TEST_F(TempDirTest, ARuntimeDirectoryNotOursIsPassedOver) {
  const std::string runtime = m_root + "/run";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("TMPDIR", m_root.c_str(), 1);
  const std::string fallback = m_root + "/orvane-" + std::to_string(::geteuid()) + "/";

  // A runtime folder that anyone may write to is passed over.
  ASSERT_EQ(::chmod(runtime.c_str(), 0777), 0);
  EXPECT_EQ(PrivateTempDir(), fallback);
  // Giving the folder to another owner needs root, so that case runs only as root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
    EXPECT_EQ(PrivateTempDir(), fallback);
  }
  EXPECT_NE(ModeOf(runtime + "/orvane"), 0700u);  // nothing made there
}

TEST_F(TempDirTest, AnExistingDirectoryIsMadePrivate) {
  ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
  ASSERT_EQ(::mkdir((m_root + "/orvane").c_str(), 0755), 0);
  // chmod again, because the umask may have narrowed the mode mkdir set; the code must then
  // tighten it to 0700.
  ASSERT_EQ(::chmod((m_root + "/orvane").c_str(), 0755), 0);
  EXPECT_EQ(PrivateTempDir(), m_root + "/orvane/");
  EXPECT_EQ(ModeOf(m_root + "/orvane"), 0700u);
}

TEST_F(TempDirTest, ASymlinkOrAFileAtTheNameIsRefused) {
  ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
  const std::string elsewhere = m_root + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  // A symlink at the name is refused even though its target is a private folder of ours, and the
  // error names the folder.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (m_root + "/orvane").c_str()), 0);
  std::string error;
  EXPECT_EQ(MakeTempPath("Tmp", &error), "");
  EXPECT_NE(error.find("orvane"), std::string::npos);

  ASSERT_EQ(::unlink((m_root + "/orvane").c_str()), 0);
  // Then a plain file at the same name, which must be refused too.
  FILE* f = std::fopen((m_root + "/orvane").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  error.clear();
  EXPECT_EQ(PrivateTempDir(&error), "");
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace orvane
