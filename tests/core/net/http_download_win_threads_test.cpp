// The WinINet downloader across threads: its own thread, and an abort from
// Stop or the owner's flag that ends a transfer at once, keeping its bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "core/net/http_download.h"
#include "core/net/test_http_server_win.h"
#include "test_files.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::Notice;
using test::NoticeRecorder;
using test::Pattern;
namespace fs = std::filesystem;

class HttpDownloadWinThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    m_dir = (fs::temp_directory_path() / ("orvane-net-" + std::to_string(rd()))).string();
    fs::create_directories(m_dir);
    m_target = m_dir + "\\target.bin";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  DownloadRequest Request(const std::string& path, IDownloadNotify* owner) {
    DownloadRequest r;
    r.owner = owner;
    r.url = m_server.Url(path);
    r.targetPath = m_target;
    r.accessType = 1;
    return r;
  }
  static bool WaitForBytes(NoticeRecorder& notices) {
    return notices.WaitFor([](const std::vector<Notice>& v) {
      for (const Notice& n : v)
        if (n.message == WM_DOWNLOAD_STATUS && n.wParam >= 1) return true;
      return false;
    });
  }
  void ExpectAbortedWithAPrefix(NoticeRecorder& notices) {
    const auto all = notices.All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().message, WM_DOWNLOAD_DONE);
    EXPECT_EQ(all.back().wParam, kDownloadAborted);
    const std::string kept = test::ReadWholeFile(m_target);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), test::TestHttpServer::kSlowLength);
    EXPECT_TRUE(kept == Pattern(test::TestHttpServer::kSlowLength).substr(0, kept.size()));
  }

  test::TestHttpServer m_server;
  std::string m_dir, m_target;
};

TEST_F(HttpDownloadWinThreadsTest, AsynchronousDownloadRunsOnItsOwnThread) {
  struct ThreadCheck : NoticeRecorder {
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> onOwnerThread{false};
    void Post(unsigned m, uint64_t w, int64_t l) override {
      if (std::this_thread::get_id() == owner) onOwnerThread = true;
      NoticeRecorder::Post(m, w, l);
    }
  } notices;
  CHttpDownload download;
  download.Configure(Request("/file/200000", &notices));
  ASSERT_EQ(download.Start(false), "");
  ASSERT_TRUE(notices.WaitDone());
  download.Stop();
  EXPECT_FALSE(notices.onOwnerThread);
  EXPECT_EQ(notices.All().back().wParam, kDownloadOk);
  EXPECT_TRUE(test::ReadWholeFile(m_target) == Pattern(200000));
}

TEST_F(HttpDownloadWinThreadsTest, StopInTheMiddleKeepsTheBytesAndReportsAbort) {
  NoticeRecorder notices;
  CHttpDownload download;
  download.Configure(Request("/slow", &notices));
  ASSERT_EQ(download.Start(false), "");
  ASSERT_TRUE(WaitForBytes(notices));
  const auto t0 = std::chrono::steady_clock::now();
  download.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "the abort ends the transfer, not the stall bound";
  ExpectAbortedWithAPrefix(notices);
  download.Stop();  // again: harmless
}

TEST_F(HttpDownloadWinThreadsTest, OwnersFlagEndsASynchronousDownload) {
  NoticeRecorder notices;
  CHttpDownload download;
  std::atomic<bool> closing{false};
  download.SetStopFlag(&closing);
  download.Configure(Request("/slow", &notices));
  std::thread owner([&] {
    if (WaitForBytes(notices)) closing = true;
  });
  EXPECT_EQ(download.Start(true), "");
  owner.join();
  EXPECT_EQ(download.LastOutcome().code, kDownloadAborted);
  ExpectAbortedWithAPrefix(notices);
}

TEST_F(HttpDownloadWinThreadsTest, DestructionWhileRunningStopsTheDownload) {
  NoticeRecorder notices;
  {
    CHttpDownload download;
    download.Configure(Request("/slow", &notices));
    ASSERT_EQ(download.Start(false), "");
    ASSERT_TRUE(WaitForBytes(notices));
  }
  EXPECT_EQ(notices.All().back().wParam, kDownloadAborted);
}

}  // namespace
}  // namespace orvane
