// The online version check's Linux-only cases: fifos, hard and symbolic
// links planted where the version file or the archive goes.
#include "core/net/version_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "core/net/test_http_server.h"
#include "core/update/file_helpers.h"
#include "fifo_peer.h"

namespace orvane {
namespace {

// A fifo planted at the name is refused at once, not waited on in open()
// (the peer feeds one that waits a good version file, and the check fails).
TEST(VersionCheck, AFifoAtTheVersionFilesNameIsRefusedAtOnce) {
  const std::string dir = test::MakeScratchDir();
  ASSERT_FALSE(dir.empty());
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    test::FifoPeer writer(fifo, test::FifoPeer::End::Writer, "20240517\nhttp://h/up/data.zip\n");
    EXPECT_FALSE(ReadVersionFile(fifo).ok);
  }
}

// Whatever lies at the version file's name goes; what it leads to stays as
// it was.
TEST(VersionCheck, WhateverIsPlantedAtTheVersionFilesNameGoes) {
  test::ScopedRuntimeDir runtime;
  test::TestHttpServer server;
  server.SetText("ver", "20240517\r\nhttp://h/up/data.zip\r\n");
  CHttpDownload download;
  ASSERT_EQ(::mkdir((runtime.Path() + "/orvane").c_str(), 0700), 0);
  const std::string tmp = runtime.Path() + "/orvane/Tmp";
  const std::string precious = runtime.Path() + "/precious";
  const std::string folder = runtime.Path() + "/folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::function<int()> plants[] = {
      [&] { return ::link(precious.c_str(), tmp.c_str()); },
      [&] { return ::symlink(precious.c_str(), tmp.c_str()); },
      [&] { return ::symlink(folder.c_str(), tmp.c_str()); },
      [&] { return ::mkfifo(tmp.c_str(), 0600); },
      [&] { return ::mkdir(tmp.c_str(), 0700); },
  };
  for (const auto& plant : plants) {
    test::WriteWholeFile(precious, "keep");
    ASSERT_EQ(plant(), 0) << std::strerror(errno);
    std::string error;
    const VersionFile v = FetchVersionFile(download, nullptr, server.Url("/text/ver"), error);
    EXPECT_TRUE(v.ok) << error;
    EXPECT_EQ(v.archiveUrl, "http://h/up/data.zip");
    EXPECT_EQ(test::ReadWholeFile(precious), "keep");
    EXPECT_FALSE(test::Exists(tmp));
    EXPECT_TRUE(test::Exists(folder));
  }
}

class ArchiveDownloadLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }
  test::ScopedRuntimeDir m_runtime;
  const std::string m_dir = m_runtime.Path();
};

// The work folder is made without following a link, and the archive is
// created afresh: nothing planted in the private directory is written
// through.
TEST_F(ArchiveDownloadLinuxTest, NothingPlantedIsWrittenThrough) {
  test::TestHttpServer server;
  CHttpDownload download;
  ArchivePaths paths;
  const std::string outside = m_dir + "/outside";
  const std::string precious = outside + "/precious";
  const std::string work = m_dir + "/orvane/1000";
  const std::string target = work + "/1000.zip";
  const std::function<int()> plants[] = {
      [&] { return ::symlink(outside.c_str(), work.c_str()); },  // the work folder leads elsewhere
      [&] { return ::link(precious.c_str(), work.c_str()); },
      [&] { return ::mkdir(work.c_str(), 0700) || ::link(precious.c_str(), target.c_str()); },
      [&] { return ::mkdir(work.c_str(), 0700) || ::symlink(precious.c_str(), target.c_str()); },
      [&] { return ::mkdir(work.c_str(), 0700) || ::mkfifo(target.c_str(), 0600); },
  };
  ASSERT_EQ(::mkdir((m_dir + "/orvane").c_str(), 0700), 0);
  for (size_t i = 0; i < std::size(plants); ++i) {
    SCOPED_TRACE(i);
    DeleteTree(outside);
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    test::WriteWholeFile(precious, "keep");
    ASSERT_EQ(plants[i](), 0) << std::strerror(errno);
    EXPECT_EQ(DownloadArchive(download, nullptr, server.Url("/file/1000.zip"), paths), "");
    EXPECT_EQ(paths.target, target);
    EXPECT_EQ(test::ReadWholeFile(target), test::Pattern(1000));
    struct stat st {};
    ASSERT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(test::ReadWholeFile(precious), "keep");
    EXPECT_FALSE(test::Exists(outside + "/1000.zip"));
    DeleteTree(work);
  }
}

}  // namespace
}  // namespace orvane
