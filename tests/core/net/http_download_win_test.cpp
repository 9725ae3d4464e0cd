// CHttpDownload's WinINet backend in synchronous mode against a local HTTP
// server: the same answers, bounds and texts as the libcurl backend, with the
// codes of Windows.
#include "core/net/http_download.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <filesystem>
#include <random>

#include "core/net/test_http_server_win.h"
#include "test_files.h"

namespace orvane {
namespace {

using test::Notice;
using test::NoticeRecorder;
using test::Pattern;
namespace fs = std::filesystem;

std::string ScratchDir() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("orvane-net-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir.string();
}

uint64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

class HttpDownloadWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = ScratchDir();
    m_target = m_dir + "\\target.bin";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  DownloadRequest Request(const std::string& url) {
    DownloadRequest r;
    r.owner = &m_notices;
    r.url = url;
    r.targetPath = m_target;
    r.accessType = 1;  // straight to 127.0.0.1, whatever proxy the settings name
    return r;
  }
  std::string Run(const DownloadRequest& request) {
    m_download.Configure(request);
    return m_download.Start(true);
  }

  test::TestHttpServer m_server;
  NoticeRecorder m_notices;
  CHttpDownload m_download;
  std::string m_dir, m_target;
};

void ExpectFile(const std::string& path, const std::string& expected) {
  const std::string actual = test::ReadWholeFile(path);
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected) << "content of " << path << " differs";
}

void ExpectDoneLast(const std::vector<Notice>& all, uint32_t code, int64_t detail) {
  ASSERT_FALSE(all.empty());
  int dones = 0;
  for (const Notice& n : all) dones += n.message == WM_DOWNLOAD_DONE;
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(all.back().message, WM_DOWNLOAD_DONE);
  EXPECT_EQ(all.back().wParam, code);
  EXPECT_EQ(all.back().lParam, detail);
}

TEST_F(HttpDownloadWinTest, AnswersEndWithTheirCompletionCode) {
  struct Case {
    const char* path;
    bool schemeless;
    uint32_t code;
    int64_t detail;
    size_t bodyLength;
  };
  const Case cases[] = {
      {"/file/5000", false, kDownloadOk, 0, 5000},
      {"/file/0", false, kDownloadOk, 0, 0},
      {"/chunked/5000", false, kDownloadOk, 0, 5000},
      {"/file/300", true, kDownloadOk, 0, 300},  // no scheme: fetched over http
      {"/status/404", false, kDownloadBadStatus, 404, 0},
      {"/status/500", false, kDownloadBadStatus, 500, 0},
      {"/status/401", false, kDownloadBadStatus, 401, 0},
      {"/status/407", false, kDownloadBadStatus, 407, 0},
      // 500 of 1000 announced bytes, then the connection closes: never a success.
      {"/cut", false, kDownloadReadFailed, ERROR_INTERNET_CONNECTION_ABORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NoticeRecorder notices;
    DownloadRequest r = Request(c.schemeless ? "127.0.0.1:" + std::to_string(m_server.Port()) + c.path
                                             : m_server.Url(c.path));
    r.owner = &notices;
    ASSERT_EQ(Run(r), "");
    EXPECT_TRUE(m_download.IsFinished());
    const auto all = notices.All();
    if (c.code == kDownloadReadFailed) {
      // WinINet may itself report the cut connection, or end the body early.
      ASSERT_FALSE(all.empty());
      EXPECT_EQ(all.back().wParam, c.code);
      EXPECT_TRUE(all.back().lParam == ERROR_INTERNET_CONNECTION_ABORTED ||
                  all.back().lParam == ERROR_INTERNET_CONNECTION_RESET)
          << all.back().lParam;
    } else {
      ExpectDoneLast(all, c.code, c.detail);
    }
    EXPECT_TRUE(notices.Of(WM_DOWNLOAD_PROGRESS).empty());
    if (c.code == kDownloadOk) {
      ExpectFile(m_target, Pattern(c.bodyLength));
      const auto sizes = notices.Of(WM_DOWNLOAD_SIZE);
      ASSERT_EQ(sizes.size(), 1u);
      const bool chunked = std::string(c.path).find("chunked") != std::string::npos;
      EXPECT_EQ(sizes[0].wParam, chunked ? 0u : c.bodyLength);
      const auto status = notices.Of(WM_DOWNLOAD_STATUS);
      if (chunked || c.bodyLength == 0) {
        EXPECT_TRUE(status.empty());
      } else {
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back().wParam, 100u);
      }
    } else {
      EXPECT_FALSE(fs::exists(m_target)) << "a failed download leaves no file";
      EXPECT_EQ(notices.Of(WM_DOWNLOAD_SIZE).size(), c.code == kDownloadReadFailed ? 1u : 0u);
    }
  }
  EXPECT_EQ(m_download.Scheme(), "http");
  EXPECT_EQ(m_download.ServerName(), "127.0.0.1");
  EXPECT_EQ(m_download.Port(), m_server.Port());
  EXPECT_EQ(m_download.ObjectPath(), "/cut");
}

TEST_F(HttpDownloadWinTest, PercentagesRiseOnceEachUpToHundredAndAgentIsUpdate) {
  ASSERT_EQ(Run(Request(m_server.Url("/file/3000000"))), "");
  EXPECT_EQ(m_server.LastHeader("User-Agent"), "Update");
  EXPECT_EQ(m_server.LastHeader("Cookie"), "");
  const auto status = m_notices.Of(WM_DOWNLOAD_STATUS);
  ASSERT_FALSE(status.empty());
  EXPECT_LE(status.size(), 101u);
  for (size_t i = 1; i < status.size(); ++i) EXPECT_GT(status[i].wParam, status[i - 1].wParam);
  EXPECT_EQ(status.back().wParam, 100u);
  ExpectDoneLast(m_notices.All(), kDownloadOk, 0);
  ExpectFile(m_target, Pattern(3000000));

  m_download.SetUserAgent("Orvane-Test");
  ASSERT_EQ(Run(Request(m_server.Url("/file/10"))), "");
  EXPECT_EQ(m_server.LastHeader("User-Agent"), "Orvane-Test");
}

TEST_F(HttpDownloadWinTest, ResumeAppendsTheRangeOrRestartsOnTheWholeFile) {
  const std::string whole = Pattern(20000);
  struct Case {
    const char* path;
    uint64_t size;    // of the size notice
    int64_t offset;   // kept, as the size notice says
  } cases[] = {{"/range/20000", 13000, 7000}, {"/norange/20000", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NoticeRecorder notices;
    // An existing longer file: cut to the offset, the rest comes from the server.
    test::WriteWholeFile(m_target, whole.substr(0, 7000) + std::string(15000, 'x'));
    DownloadRequest r = Request(m_server.Url(c.path));
    r.owner = &notices;
    r.resumeOffset = 7000;
    r.failIfExists = true;  // does not apply when resuming
    ASSERT_EQ(Run(r), "");
    EXPECT_EQ(m_server.LastHeader("Range"), "bytes=7000-");
    ExpectFile(m_target, whole);
    const auto sizes = notices.Of(WM_DOWNLOAD_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, c.size);
    EXPECT_EQ(sizes[0].lParam, c.offset);
    ExpectDoneLast(notices.All(), kDownloadOk, 0);
  }
}

TEST_F(HttpDownloadWinTest, StartRefusesWithItsTextsAndPostsNothing) {
  const std::string url = m_server.Url("/file/10");
  const std::string existing = m_dir + "\\existing.bin";
  test::WriteWholeFile(existing, "old");
  const std::string locked = m_dir + "\\locked.bin";
  test::WriteWholeFile(locked, "locked");
  // Another program has it open and lets nobody write.
  HANDLE holder = ::CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  struct Case {
    std::string url, target;
    bool failIfExists;
    uint32_t offset;
    std::string expected;
  };
  const Case cases[] = {
      {"http://exa mple.com/x", m_target, false, 0, "Failed to parse the URL: http://http://exa mple.com/x\n"},
      {"", m_target, false, 0, "Failed to parse the URL: http://\n"},
      // The credentials a URL carries are never repeated.
      {"http://user:secret@exa mple.com/x", m_target, false, 0,
       "Failed to parse the URL: http://http://exa mple.com/x\n"},
      {"ftp://example.com/x", m_target, false, 0, "Failed to parse the URL: http://ftp://example.com/x\n"},
      {url, existing, true, 0, "The file '" + existing + "' already exists."},
      {url, m_dir + "\\missing\\dir\\file", false, 0,
       "An error occured while opening the file to be downloaded, Error:3"},
      {url, locked, false, 0, "An error occured while opening the file to be downloaded, Error:32"},
      // Resuming past the end would leave a hole of zeros.
      {url, existing, false, 100,
       "An error occurred while seeking to the end of the file to be downloaded, Error:38"},
      {url, m_dir, false, 0, "The file '" + m_dir + "' is not a regular file."},
      {url, "NUL", false, 0, "The file 'NUL' is not a regular file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    DownloadRequest r = Request(c.url);
    r.targetPath = c.target;
    r.failIfExists = c.failIfExists;
    r.resumeOffset = c.offset;
    EXPECT_EQ(Run(r), c.expected);
  }
  ::CloseHandle(holder);
  EXPECT_TRUE(m_notices.All().empty());
  EXPECT_EQ(test::ReadWholeFile(existing), "old");
  EXPECT_EQ(test::ReadWholeFile(locked), "locked");
  EXPECT_EQ(m_server.Requests(), 0);
}

TEST_F(HttpDownloadWinTest, ChineseTargetNamesAreWrittenWhereTheySay) {
  const std::string target = m_dir + "\\\xe5\x8d\x87\xe7\xba\xa7.bin";  // 升级.bin
  DownloadRequest r = Request(m_server.Url("/file/1000"));
  r.targetPath = target;
  ASSERT_EQ(Run(r), "");
  ExpectDoneLast(m_notices.All(), kDownloadOk, 0);
  const fs::path wide = fs::path(std::u8string(reinterpret_cast<const char8_t*>(target.c_str())));
  EXPECT_TRUE(fs::exists(wide));
  EXPECT_EQ(fs::file_size(wide), 1000u);
}

TEST_F(HttpDownloadWinTest, AnswersBeyondTheBoundAreRefusedOrCut) {
  struct Case {
    const char* path;
    uint64_t maxBytes;
    uint64_t freeSpace;  // 0: the system's figure
    int64_t error;       // 0: downloaded
    bool announced;
    uint64_t bound;
  } cases[] = {
      {"/file/10000", 10000, 0, 0, false, 0},
      {"/file/20000", 10000, 0, ERROR_FILE_TOO_LARGE, true, 10000},
      {"/chunked/20000", 10000, 0, ERROR_FILE_TOO_LARGE, false, 10000},
      {"/endless", 100000, 0, ERROR_FILE_TOO_LARGE, false, 100000},
      {"/file/20000", kDefaultDownloadLimit, 5000, ERROR_DISK_FULL, true, 5000},
      {"/endless", kDefaultDownloadLimit, 50000, ERROR_DISK_FULL, false, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.maxBytes) + " " + std::to_string(c.freeSpace));
    NoticeRecorder notices;
    DownloadRequest r = Request(m_server.Url(c.path));
    r.owner = &notices;
    r.maxBytes = c.maxBytes;
    // A file system with freeSpace bytes for the target.
    const std::string target = m_target;
    if (c.freeSpace != 0)
      r.freeSpace = [&c, target](int) { return c.freeSpace - std::min<uint64_t>(c.freeSpace, SizeOf(target)); };
    ASSERT_EQ(Run(r), "");
    const DownloadOutcome outcome = m_download.LastOutcome();
    if (c.error == 0) {
      ExpectDoneLast(notices.All(), kDownloadOk, 0);
      ExpectFile(m_target, Pattern(10000));
      continue;
    }
    ExpectDoneLast(notices.All(), kDownloadReadFailed, c.error);
    EXPECT_TRUE(outcome.fileError);
    EXPECT_EQ(outcome.announced, c.announced);
    EXPECT_EQ(outcome.bound, c.bound);
    EXPECT_EQ(notices.Of(WM_DOWNLOAD_SIZE).size(), c.announced ? 0u : 1u);
    EXPECT_FALSE(fs::exists(m_target));
    const std::string text = DescribeDownloadOutcome(outcome);
    EXPECT_NE(text.find(c.announced ? "nothing was written" : "cut there"), std::string::npos) << text;
  }
}

TEST_F(HttpDownloadWinTest, CredentialsFromTheRequestOrThePrompt) {
  DownloadRequest r = Request(m_server.Url("/auth"));
  r.serverUserName = "user";
  r.serverPassword = "secret";
  ASSERT_EQ(Run(r), "");
  EXPECT_EQ(test::ReadWholeFile(m_target), "welcome");

  int asked = 0;
  m_download.SetCredentialPrompt([&](bool proxy, std::string& user, std::string& password) {
    EXPECT_FALSE(proxy);
    ++asked;
    user = "user";
    password = asked == 1 ? "wrong" : "secret";
    return true;
  });
  r = Request(m_server.Url("/auth"));
  r.promptServerCredentials = true;
  ASSERT_EQ(Run(r), "");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(test::ReadWholeFile(m_target), "welcome");

  m_download.SetCredentialPrompt([&](bool, std::string&, std::string&) {
    ++asked;
    return false;
  });
  for (bool promptOn : {true, false}) {
    asked = 0;
    NoticeRecorder notices;
    r = Request(m_server.Url("/auth"));
    r.owner = &notices;
    r.promptServerCredentials = promptOn;
    ASSERT_EQ(Run(r), "");
    EXPECT_EQ(asked, promptOn ? 1 : 0);
    ExpectDoneLast(notices.All(), kDownloadBadStatus, 401);
    EXPECT_FALSE(fs::exists(m_target));
  }
}

TEST_F(HttpDownloadWinTest, NamedProxyCarriesTheRequestAndItsCredentials) {
  // A name that resolves nowhere: only the proxy can answer.
  DownloadRequest r = Request("http://orvane.invalid/via-proxy");
  r.accessType = 2;
  r.proxyServer = "127.0.0.1:" + std::to_string(m_server.Port());
  ASSERT_EQ(Run(r), "");
  EXPECT_EQ(test::ReadWholeFile(m_target), "via proxy");

  NoticeRecorder refused;
  r.url = "http://orvane.invalid/via-proxy-auth";
  r.owner = &refused;
  ASSERT_EQ(Run(r), "");
  ExpectDoneLast(refused.All(), kDownloadBadStatus, 407);

  r.owner = &m_notices;
  r.proxyUserName = "proxy";
  r.proxyPassword = "pass";
  ASSERT_EQ(Run(r), "");
  EXPECT_EQ(test::ReadWholeFile(m_target), "via proxy");
}

TEST_F(HttpDownloadWinTest, ConnectionAndClientFailuresKeepTheirStages) {
  int port;
  {
    test::TestHttpServer gone;
    port = gone.Port();
  }
  ASSERT_EQ(Run(Request("http://127.0.0.1:" + std::to_string(port) + "/x")), "");
  ExpectDoneLast(m_notices.All(), kDownloadSendFailed, ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_FALSE(fs::exists(m_target));
  EXPECT_NE(DescribeDownloadOutcome(m_download.LastOutcome()).find("WinINet error 12029"), std::string::npos);

  NoticeRecorder notices;
  DownloadRequest r = Request(m_server.Url("/file/10"));
  r.owner = &notices;
  r.accessType = 3;
  ASSERT_EQ(Run(r), "");
  ExpectDoneLast(notices.All(), kDownloadInitFailed, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(m_server.Requests(), 0);
}

}  // namespace
}  // namespace orvane
