// The walk for the update file, the removal of folder trees, and opening
// only regular files.
#include "core/update/file_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fifo_peer.h"
#include "job_rig.h"

namespace orvane {
namespace {

// Each test gets its own folder from mkdtemp under the test temp dir. The folder is removed in
// TearDown, and m_root ends in "/".
class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "orvane-files-XXXXXX";
    // mkdtemp overwrites the trailing XXXXXX in the string's own buffer.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl + "/";
  }
  void TearDown() override { DeleteTree(m_root); }

  // The call fails the test if the folder already exists.
  void Dir(const std::string& rel) { ASSERT_EQ(::mkdir((m_root + rel).c_str(), 0700), 0) << rel; }
  void File(const std::string& rel, const std::string& data = "x") {
    FILE* f = std::fopen((m_root + rel).c_str(), "wb");
    ASSERT_NE(f, nullptr) << rel;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  // lstat reports a link itself and never its target, so a link counts even when it dangles.
  bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  // The walk with IsUpdateFile, recording every callback call.
  std::string Search(std::vector<std::string>* seen = nullptr, int* count = nullptr) {
    std::string result;
    const int n = FindFiles(
        m_root + "TmpTmp",
        [seen](const std::string& path, uint32_t attributes, std::string& r) {
          if (seen) seen->push_back(path);
          return IsUpdateFile(path, attributes, r);
        },
        true, result);
    if (count) *count = n;
    return result;
  }

  std::string m_root;
};

// A path matches only when it ends in ".qzv" in any case and its attributes mark neither a folder,
// a link nor another kind. A bare "qzv" name does not match.
TEST_F(FileHelpersTest, IsUpdateFileLooksAtTheWholePathsExtension) {
  struct Case {
    std::string path;
    uint32_t attributes;
    bool match;
  } cases[] = {
      {"/t/DATA.QZV", 0, true},       {"/t/a.b/data.qzv", 0, true},     {"/t/data.qzv.bak", 0, false},
      {"/t/qzv", 0, false},           {"/t.d/qzv", 0, false},           {"/t/x.qzv", kAttrDirectory, false},
      {"/t/x.qzv", kAttrSymlink, false}, {"/t/x.qzv", kAttrOther, false}, {"/t/x.qz", 0, false},
  };
  for (const Case& c : cases) {
    // The sentinel proves that a miss leaves the result unwritten.
    std::string result = "unchanged";
    EXPECT_EQ(IsUpdateFile(c.path, c.attributes, result), c.match ? 1 : 0) << c.path;
    EXPECT_EQ(result, c.match ? c.path : "unchanged") << c.path;
  }
}

// x.qzv in the subfolder matches and the walk goes on. The match of b.qzv at the top ends the
// walk, so c.qzv is never handed over.
TEST_F(FileHelpersTest, AFolderListedBeforeTheFileIsSearchedFirstAndTheLastFindWins) {
  Dir("TmpTmp");
  Dir("TmpTmp/a");
  File("TmpTmp/a/x.qzv");
  File("TmpTmp/b.qzv");
  File("TmpTmp/c.qzv");  // after the stop: never seen
  std::vector<std::string> seen;
  int count = 0;
  EXPECT_EQ(Search(&seen, &count), m_root + "TmpTmp/b.qzv");
  EXPECT_EQ(seen, (std::vector<std::string>{m_root + "TmpTmp/a/x.qzv", m_root + "TmpTmp/b.qzv"}));
  EXPECT_EQ(count, 2);
}

// Ending at b.qzv means folder c is never entered.
TEST_F(FileHelpersTest, AFolderListedAfterTheFileIsNeverSearched) {
  Dir("TmpTmp");
  File("TmpTmp/b.qzv");
  Dir("TmpTmp/c");
  File("TmpTmp/c/x.qzv");
  std::vector<std::string> seen;
  EXPECT_EQ(Search(&seen), m_root + "TmpTmp/b.qzv");
  EXPECT_EQ(seen, (std::vector<std::string>{m_root + "TmpTmp/b.qzv"}));
}

TEST_F(FileHelpersTest, CountsAndFoldersThatCannotBeListed) {
  Dir("TmpTmp");
  std::string result;
  std::vector<std::pair<std::string, uint32_t>> seen;
  auto record = [&seen](const std::string& p, uint32_t a, std::string&) {
    seen.emplace_back(p, a);
    return 0;
  };
  // Without recursion the folder's own "." and ".." reach the callback.
  EXPECT_EQ(FindFiles(m_root + "TmpTmp", record, false, result), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(m_root + "TmpTmp/.", kAttrDirectory));
  // With recursion, an empty folder yields 0, even given with a trailing slash.
  EXPECT_EQ(FindFiles(m_root + "TmpTmp/", record, true, result), 0);
  // A missing folder and an empty path both give -1, and the result stays empty.
  EXPECT_EQ(FindFiles(m_root + "missing", record, true, result), -1);
  EXPECT_EQ(FindFiles("", record, true, result), -1);
  EXPECT_EQ(result, "");

  // Files in subfolders count; a link to a folder is handed over, not entered.
  Dir("TmpTmp/s");
  File("TmpTmp/s/one");
  File("TmpTmp/two");
  Dir("outside");
  File("outside/evil.qzv");
  ASSERT_EQ(::symlink((m_root + "outside").c_str(), (m_root + "TmpTmp/link").c_str()), 0);
  ASSERT_EQ(::symlink((m_root + "outside/evil.qzv").c_str(), (m_root + "TmpTmp/z.qzv").c_str()), 0);
  seen.clear();
  // The count of 4 is one, two, link and z.qzv. Folder s is entered but not counted, and outside
  // is never reached.
  EXPECT_EQ(FindFiles(m_root + "TmpTmp", record, true, result), 4);
  EXPECT_EQ(seen[0], std::make_pair(m_root + "TmpTmp/link", kAttrSymlink));
  // z.qzv names a .qzv file, but as a link it is refused.
  EXPECT_EQ(Search(), "") << "a link is never the update file";
}

// FileExists is false for a folder, a missing path and an empty path.
TEST_F(FileHelpersTest, FileExists) {
  File("f");
  Dir("d");
  EXPECT_TRUE(FileExists(m_root + "f"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(m_root + "missing"));
  EXPECT_FALSE(FileExists(m_root + "d"));
}

TEST_F(FileHelpersTest, DeleteTreeRemovesLinksNotTheirTargets) {
  Dir("keep");
  File("keep/precious");
  Dir("tree");
  Dir("tree/sub");
  File("tree/sub/f");
  ASSERT_EQ(::symlink((m_root + "keep").c_str(), (m_root + "tree/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink((m_root + "keep").c_str(), (m_root + "toplink").c_str()), 0);

  // The link inside the tree goes with the tree, and keep/precious survives.
  DeleteTree(m_root + "tree/");
  EXPECT_FALSE(Exists(m_root + "tree"));
  DeleteTree(m_root + "toplink");
  EXPECT_FALSE(Exists(m_root + "toplink"));
  EXPECT_TRUE(Exists(m_root + "keep/precious"));
  // A missing path and an empty path must not fail.
  DeleteTree(m_root + "never-there");  // harmless
  DeleteTree("");
}

// A fifo, a device or a socket named as the update file is refused at once,
// by the job too: opening one as a file would wait in open() for good.
TEST_F(FileHelpersTest, OnlyARegularFileIsOpenedAsTheUpdateFile) {
  File("file.qzv", "data");
  Dir("folder.qzv");
  ASSERT_EQ(::mkfifo((m_root + "fifo.qzv").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((m_root + "fifo.qzv").c_str(), (m_root + "to-fifo.qzv").c_str()), 0);
  ASSERT_EQ(::symlink((m_root + "file.qzv").c_str(), (m_root + "to-file.qzv").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = m_root + "sock.qzv";
  // Guards against long temp paths, which sun_path cannot hold.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    std::string path;
    // When true, a link is refused even if it points to a regular file.
    bool noFollow;
    const char* error;  // null: opened
  } cases[] = {
      {m_root + "file.qzv", false, nullptr},
      {m_root + "to-file.qzv", false, nullptr},
      {m_root + "to-file.qzv", true, "is not a regular file"},
      {m_root + "fifo.qzv", false, "is not a regular file"},
      {m_root + "to-fifo.qzv", false, "is not a regular file"},
      {m_root + "folder.qzv", false, "is not a regular file"},
      {sockPath, false, "is not a regular file"},
      {"/dev/null", false, "is not a regular file"},
      {m_root + "missing.qzv", false, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.noFollow ? " (no follow)" : ""));
    std::string error;
    const int fd = OpenRegularFile(c.path, &error, c.noFollow);
    if (!c.error) {
      ASSERT_GE(fd, 0) << error;
      char buffer[8] = {};
      // 4 is the length of "data", so the whole file is read from offset 0.
      EXPECT_EQ(::read(fd, buffer, sizeof buffer), 4) << "opened blocking, from the start";
      ::close(fd);
      continue;
    }
    EXPECT_LT(fd, 0);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Only the fifo, the link to it, the folder and the socket go on to the job run.
    if (c.path == "/dev/null" || c.path == m_root + "missing.qzv" || c.noFollow) continue;

    // The job: "请选择正确的更新文件！" and why, the device untouched. A job
    // that waits in open() gets an empty feed from the peer and fails otherwise.
    test::JobRig rig(test::FactoryDevice());
    ASSERT_TRUE(rig.Connect());
    // Captures the device image so it can be compared after the job.
    const test::ExpectedImage unchanged(*rig.device);
    test::FifoPeer peer(m_root + "fifo.qzv", test::FifoPeer::End::Writer);
    CUpdateJob job(rig.session, rig.observer);
    job.m_strLocalFile = c.path;
    const JobResult r = job.RunUpdate();
    EXPECT_EQ(r.verdict, kVerdictChooseFile);
    EXPECT_NE(r.detail.find("is not a regular file"), std::string::npos) << r.detail;
    EXPECT_TRUE(unchanged.Matches(*rig.device));
  }
  ::close(sock);
}

// Paths far beyond PATH_MAX: built and walked through descriptors.
TEST_F(FileHelpersTest, PathsLongerThanAnyBufferWork) {
  Dir("TmpTmp");
  const std::string name(200, 'd');
  // Each level is made and opened relative to the previous descriptor. That way no single call
  // gets the full path, which grows to about 30 × 201 bytes.
  int fd = ::open((m_root + "TmpTmp").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string expected = m_root + "TmpTmp";
  for (int level = 0; level < 30; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    expected += "/" + name;
  }
  const int file = ::openat(fd, "deep.QZV", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  expected += "/deep.QZV";
  // Makes sure the path really passes 4096 bytes.
  ASSERT_GT(expected.size(), 4096u);

  // The walk must reach deep.QZV and match its upper-case extension.
  EXPECT_EQ(Search(), expected);
  DeleteTree(m_root + "TmpTmp");
  EXPECT_FALSE(Exists(m_root + "TmpTmp"));
}

}  // namespace
}  // namespace orvane
