// CHttpDownload in synchronous mode against a local HTTP server, on every
// platform: the same answers, bounds and texts from libcurl and WinINet,
// with each platform's codes.
#include "core/net/http_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/net/client_codes.h"
#include "core/net/test_http_server.h"
#ifndef _WIN32
#include "fifo_peer.h"
#endif

namespace orvane {
namespace {

using test::kSep;
using test::Notice;
using test::NoticeRecorder;
using test::Pattern;
namespace fs = std::filesystem;

fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(FsPath(path), ec);
  return ec ? 0 : uint64_t(size);
}

class HttpDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = test::MakeScratchDir();
    ASSERT_FALSE(m_dir.empty());
    m_target = m_dir + kSep + "target.bin";
  }

  DownloadRequest Request(const std::string& url) {
    DownloadRequest r;
    r.owner = &m_notices;
    r.url = url;
    r.targetPath = m_target;
    r.accessType = 1;  // straight to 127.0.0.1, whatever proxy the system names
    return r;
  }

  // Runs one synchronous download; returns Start's text.
  std::string Run(const DownloadRequest& request) {
    m_download.Configure(request);
    return m_download.Start(true);
  }

  test::TestHttpServer m_server;
  NoticeRecorder m_notices;
  CHttpDownload m_download;
  std::string m_dir, m_target;
};

// Compares without printing megabytes of binary on a mismatch.
void ExpectFile(const std::string& path, const std::string& expected) {
  const std::string actual = test::ReadWholeFile(path);
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_TRUE(actual == expected) << "content of " << path << " differs";
}

// The last notice is the one completion notice, with one of `details`.
void ExpectDoneLast(const std::vector<Notice>& all, uint32_t code, const std::vector<int64_t>& details) {
  ASSERT_FALSE(all.empty());
  int dones = 0;
  for (const Notice& n : all) dones += n.message == WM_DOWNLOAD_DONE;
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(all.back().message, WM_DOWNLOAD_DONE);
  EXPECT_EQ(all.back().wParam, code);
  EXPECT_NE(std::find(details.begin(), details.end(), all.back().lParam), details.end()) << all.back().lParam;
}
void ExpectDoneLast(const std::vector<Notice>& all, uint32_t code, int64_t detail) {
  ExpectDoneLast(all, code, std::vector<int64_t>{detail});
}

TEST_F(HttpDownloadTest, AnswersEndWithTheirCompletionCode) {
  struct Case {
    const char* path;
    bool schemeless;
    uint32_t code;
    std::vector<int64_t> details;
    size_t bodyLength;  // of a kept target
  };
  const Case cases[] = {
      {"/file/5000", false, kDownloadOk, {0}, 5000},
      {"/file/0", false, kDownloadOk, {0}, 0},
      {"/chunked/5000", false, kDownloadOk, {0}, 5000},
      {"/file/300", true, kDownloadOk, {0}, 300},  // no scheme: fetched over http
      {"/status/404", false, kDownloadBadStatus, {404}, 0},
      {"/status/500", false, kDownloadBadStatus, {500}, 0},
      // Without credentials and without prompting, a refusal stays a refusal.
      {"/status/401", false, kDownloadBadStatus, {401}, 0},
      {"/status/407", false, kDownloadBadStatus, {407}, 0},
      // The connection closes after 500 of 1000 announced bytes: never a success.
      {"/cut", false, kDownloadReadFailed, test::kCodesOfACutBody, 0},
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
    ExpectDoneLast(all, c.code, c.details);
    const DownloadOutcome outcome = m_download.LastOutcome();
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.detail, all.back().lParam);
    // Fast downloads post no rate notice.
    EXPECT_TRUE(notices.Of(WM_DOWNLOAD_PROGRESS).empty());
    if (c.code == kDownloadOk) {
      ExpectFile(m_target, Pattern(c.bodyLength));
      const auto sizes = notices.Of(WM_DOWNLOAD_SIZE);
      ASSERT_EQ(sizes.size(), 1u);
      const bool chunked = std::string(c.path).find("chunked") != std::string::npos;
      EXPECT_EQ(sizes[0].wParam, chunked ? 0u : c.bodyLength);
      EXPECT_EQ(sizes[0].lParam, 0);
      const auto status = notices.Of(WM_DOWNLOAD_STATUS);
      if (chunked || c.bodyLength == 0) {
        EXPECT_TRUE(status.empty());
      } else {
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back().wParam, 100u);
      }
    } else {
      EXPECT_FALSE(test::Exists(m_target)) << "a failed download leaves no file";
      // Only an accepted status announces a size.
      EXPECT_EQ(notices.Of(WM_DOWNLOAD_SIZE).size(), c.code == kDownloadReadFailed ? 1u : 0u);
    }
  }
  EXPECT_EQ(m_download.Scheme(), "http");
  EXPECT_EQ(m_download.ServerName(), "127.0.0.1");
  EXPECT_EQ(m_download.Port(), m_server.Port());
  EXPECT_EQ(m_download.ObjectPath(), "/cut");
}

TEST_F(HttpDownloadTest, PercentagesRiseOnceEachUpToHundredAndAgentIsUpdate) {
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

// An existing file is cut to the offset and the rest comes from the server:
// appended after a 206, or the whole file again when the server ignores the
// range.
TEST_F(HttpDownloadTest, ResumeAppendsTheRangeOrRestartsOnTheWholeFile) {
  const size_t total = 20000, offset = 7000;
  const std::string whole = Pattern(total);
  struct Case {
    const char* path;
    std::string existing;
    uint64_t size;   // of the size notice
    int64_t offset;  // kept, as the size notice says
  } cases[] = {
      {"/range/20000", whole.substr(0, offset) + std::string(15000, 'x'), total - offset, int64_t(offset)},
      {"/norange/20000", whole.substr(0, offset) + std::string(15000, 'x'), 0, 0},  // sent without a length
      {"/norange/20000", whole.substr(0, offset), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.existing.size()));
    NoticeRecorder notices;
    test::WriteWholeFile(m_target, c.existing);
    DownloadRequest r = Request(m_server.Url(c.path));
    r.owner = &notices;
    r.resumeOffset = offset;
    r.failIfExists = true;  // does not apply when resuming
    ASSERT_EQ(Run(r), "");
    EXPECT_EQ(m_server.LastHeader("Range"), "bytes=7000-");
    ExpectFile(m_target, whole);
    const auto sizes = notices.Of(WM_DOWNLOAD_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, c.size);
    EXPECT_EQ(sizes[0].lParam, c.offset);
    if (c.offset != 0) {
      const auto status = notices.Of(WM_DOWNLOAD_STATUS);
      ASSERT_FALSE(status.empty());
      EXPECT_GE(status.front().wParam, offset * 100 / total) << "the kept bytes count as received";
      EXPECT_EQ(status.back().wParam, 100u);
    }
    ExpectDoneLast(notices.All(), kDownloadOk, 0);
  }
}

TEST_F(HttpDownloadTest, StartRefusesWithItsTextsAndPostsNothing) {
  const std::string url = m_server.Url("/file/10");
  struct Case {
    std::string url, target;
    bool failIfExists;
    uint32_t offset;
    std::string expected;
  };
  const std::string existing = m_dir + kSep + "existing.bin";
  test::WriteWholeFile(existing, "old");
  const auto openError = [](int code) {
    return "An error occured while opening the file to be downloaded, Error:" + std::to_string(code);
  };
  std::vector<Case> cases = {
      {"http://exa mple.com/x", m_target, false, 0, "Failed to parse the URL: http://http://exa mple.com/x\n"},
      {"", m_target, false, 0, "Failed to parse the URL: http://\n"},
      // The credentials a URL carries are never repeated.
      {"http://user:secret@exa mple.com/x", m_target, false, 0,
       "Failed to parse the URL: http://http://exa mple.com/x\n"},
      {url, existing, true, 0, "The file '" + existing + "' already exists."},
      {url, m_dir + kSep + "missing" + kSep + "dir" + kSep + "file", false, 0, openError(test::kErrorNoFolder)},
      // Resuming past the end would leave a hole of zeros.
      {url, existing, false, 100,
       "An error occurred while seeking to the end of the file to be downloaded, Error:" +
           std::to_string(test::kErrorPastTheEnd)},
      {url, m_dir, false, 0, "The file '" + m_dir + "' is not a regular file."},
  };
#ifdef _WIN32
  const std::string locked = m_dir + kSep + "locked.bin";
  test::WriteWholeFile(locked, "locked");
  // Another program has it open and lets nobody write.
  HANDLE holder = ::CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  cases.push_back({"ftp://example.com/x", m_target, false, 0, "Failed to parse the URL: http://ftp://example.com/x\n"});
  cases.push_back({url, locked, false, 0, openError(ERROR_SHARING_VIOLATION)});
  cases.push_back({url, "NUL", false, 0, "The file 'NUL' is not a regular file."});
#else
  const std::string link = m_dir + "/link.bin";
  ASSERT_EQ(::symlink(existing.c_str(), link.c_str()), 0);
  const std::string fifo = m_dir + "/fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A download that waits in open() for a reader gets one, and the case fails.
  test::FifoPeer reader(fifo, test::FifoPeer::End::Reader);
  // A planted symlink is never followed.
  cases.push_back({url, link, false, 0, openError(ELOOP)});
  // Only ever a regular file: a fifo would hold Start in open().
  cases.push_back({url, fifo, false, 0, "The file '" + fifo + "' is not a regular file."});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    DownloadRequest r = Request(c.url);
    r.targetPath = c.target;
    r.failIfExists = c.failIfExists;
    r.resumeOffset = c.offset;
    EXPECT_EQ(Run(r), c.expected);
  }
#ifdef _WIN32
  ::CloseHandle(holder);
  EXPECT_EQ(test::ReadWholeFile(locked), "locked");
#endif
  EXPECT_TRUE(m_notices.All().empty());
  EXPECT_EQ(test::ReadWholeFile(existing), "old");
  EXPECT_EQ(m_server.Requests(), 0);
}

TEST_F(HttpDownloadTest, ChineseTargetNamesAreWrittenWhereTheySay) {
  const std::string target = m_dir + kSep + "\xe5\x8d\x87\xe7\xba\xa7.bin";  // 升级.bin
  DownloadRequest r = Request(m_server.Url("/file/1000"));
  r.targetPath = target;
  ASSERT_EQ(Run(r), "");
  ExpectDoneLast(m_notices.All(), kDownloadOk, 0);
  EXPECT_TRUE(fs::exists(FsPath(target)));
  EXPECT_EQ(SizeOf(target), 1000u);
}

// The target never grows beyond the request's bound nor the free space where
// it goes: an announced length beyond either is refused before the first
// byte, a body without one is cut there.
TEST_F(HttpDownloadTest, AnswersBeyondTheBoundAreRefusedOrCut) {
  struct Case {
    const char* path;
    uint64_t maxBytes;
    uint64_t freeSpace;  // 0: the system's figure
    int64_t error;       // 0: downloaded
    bool announced;
    uint64_t bound;
  } cases[] = {
      {"/file/10000", 10000, 0, 0, false, 0},
      {"/file/20000", 10000, 0, test::kFileTooLarge, true, 10000},
      {"/chunked/20000", 10000, 0, test::kFileTooLarge, false, 10000},
      {"/endless", 100000, 0, test::kFileTooLarge, false, 100000},
      {"/file/20000", kDefaultDownloadLimit, 5000, test::kNoSpace, true, 5000},
      {"/endless", kDefaultDownloadLimit, 50000, test::kNoSpace, false, 50000},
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
    // A refused length is not taken as the size of a download.
    EXPECT_EQ(notices.Of(WM_DOWNLOAD_SIZE).size(), c.announced ? 0u : 1u);
    EXPECT_FALSE(test::Exists(m_target));
    const std::string text = DescribeDownloadOutcome(outcome);
    EXPECT_NE(text.find(c.announced ? "nothing was written" : "cut there"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(outcome.bound) + " bytes"), std::string::npos) << text;
  }
}

TEST_F(HttpDownloadTest, ExistingTargetWithoutFailFlagIsEmptiedAndRewritten) {
  test::WriteWholeFile(m_target, std::string(50000, 'x'));
  ASSERT_EQ(Run(Request(m_server.Url("/file/1000"))), "");
  ExpectFile(m_target, Pattern(1000));
  ExpectDoneLast(m_notices.All(), kDownloadOk, 0);
}

TEST_F(HttpDownloadTest, RateLimitSlowsTheTransfer) {
  DownloadRequest r = Request(m_server.Url("/file/150000"));
  r.maxRate = 250.0;  // bytes per millisecond: about 600 ms for the whole file
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(r), "");
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(elapsed, std::chrono::milliseconds(350));
  ExpectFile(m_target, Pattern(150000));
  ExpectDoneLast(m_notices.All(), kDownloadOk, 0);
}

// A server that keeps sending, only too slowly, is ended by the request's
// deadline or its speed floor with a time-out that says which; transfers
// within both go through. (The server gives up on its own after a few
// seconds: the hang guard.)
TEST_F(HttpDownloadTest, SlowServersEndAtTheRequestsLimits) {
  const std::string dribble = "/paced/1000/1/100";  // a byte every 100 ms
  struct Case {
    std::string path;
    long timeoutMs;
    MinimumSpeed minSpeed;
    DownloadLimit limit;  // None: downloaded
    const char* text;
    uint32_t code = kDownloadReadFailed;
  } cases[] = {
      {dribble, 1500, {}, DownloadLimit::Deadline, "within the 1500 ms allowed"},
      {dribble, 0, {2000, 300}, DownloadLimit::Speed, "fewer than 2000 bytes a second over 300 ms"},
      {dribble, 60000, {2000, 400}, DownloadLimit::Speed, "fewer than 2000 bytes a second over 400 ms"},
      // A server that takes the request and never answers: still connecting.
      {"/stall", 700, {}, DownloadLimit::Deadline, "within the 700 ms allowed", kDownloadSendFailed},
      {"/stall", 0, {100, 500}, DownloadLimit::Speed, "fewer than 100 bytes a second", kDownloadSendFailed},
      {"/file/100000", 5000, {1000, 300}, DownloadLimit::None, nullptr},
      // About 100 KiB a second, for 300 ms: well above the floor all along.
      {"/paced/30720/1024/10", 0, {1024, 300}, DownloadLimit::None, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.timeoutMs) + " " + std::to_string(c.minSpeed.bytesPerSecond));
    NoticeRecorder notices;
    DownloadRequest r = Request(m_server.Url(c.path));
    r.owner = &notices;
    r.timeoutMs = c.timeoutMs;
    r.minSpeed = c.minSpeed;
    ASSERT_EQ(Run(r), "");
    const DownloadOutcome outcome = m_download.LastOutcome();
    EXPECT_EQ(outcome.limit, c.limit);
    if (c.limit == DownloadLimit::None) {
      ExpectDoneLast(notices.All(), kDownloadOk, 0);
      continue;
    }
    ExpectDoneLast(notices.All(), c.code, test::kCodeTimedOut);
    EXPECT_FALSE(test::Exists(m_target));
    const std::string text = DescribeDownloadOutcome(outcome);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

TEST_F(HttpDownloadTest, CredentialsFromTheRequestOrThePrompt) {
  // Given in the request.
  DownloadRequest r = Request(m_server.Url("/auth"));
  r.serverUserName = "user";
  r.serverPassword = "secret";
  ASSERT_EQ(Run(r), "");
  EXPECT_EQ(test::ReadWholeFile(m_target), "welcome");

  // Asked for on the 401 answer; a wrong answer first, then the right one.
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

  // A prompt that gives up, or prompting switched off: a refusal.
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
    EXPECT_FALSE(test::Exists(m_target));
  }
}

TEST_F(HttpDownloadTest, NamedProxyCarriesTheRequestAndItsCredentials) {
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

  // Asked for on the 407 answer.
  int asked = 0;
  m_download.SetCredentialPrompt([&](bool proxy, std::string& user, std::string& password) {
    EXPECT_TRUE(proxy);
    ++asked;
    user = "proxy";
    password = "pass";
    return true;
  });
  r.proxyUserName.clear();
  r.proxyPassword.clear();
  r.promptProxyCredentials = true;
  ASSERT_EQ(Run(r), "");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(test::ReadWholeFile(m_target), "via proxy");
}

TEST_F(HttpDownloadTest, ConnectionAndClientFailuresKeepTheirStages) {
  // Bind a port and close it again, so that nothing listens there.
  int port;
  {
    test::TestHttpServer gone;
    port = gone.Port();
  }
  ASSERT_EQ(Run(Request("http://127.0.0.1:" + std::to_string(port) + "/x")), "");
  ExpectDoneLast(m_notices.All(), kDownloadSendFailed, test::kCodeCannotConnect);
  EXPECT_FALSE(test::Exists(m_target));
  const std::string text = DescribeDownloadOutcome(m_download.LastOutcome());
  EXPECT_NE(text.find("error " + std::to_string(test::kCodeCannotConnect) + ")"), std::string::npos) << text;

  NoticeRecorder notices;
  DownloadRequest r = Request(m_server.Url("/file/10"));
  r.owner = &notices;
  r.accessType = 3;
  ASSERT_EQ(Run(r), "");
  ExpectDoneLast(notices.All(), kDownloadInitFailed, test::kCodeBadAccessType);
  EXPECT_EQ(m_server.Requests(), 0);
}

// An update must not come from whoever sits on the network path: a server
// whose certificate nobody vouches for is refused while connecting, and
// nothing of its answer is kept. The server is started around the test by
// ctest (net.https_certificate), which names its URL's file.
TEST(HttpsCertificate, AServerNobodyVouchesForIsRefused) {
  const char* file = std::getenv("ORVANE_TLS_URL_FILE");
  if (!file || !*file) GTEST_SKIP() << "no TLS server: run through ctest's net.https_certificate";
  const std::string path = test::HostPath(file);
  std::string url = test::ReadWholeFile(path);
  while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
  ASSERT_EQ(url.rfind("https://", 0), 0u) << "the fixture wrote no URL to " << path;
  const std::string dir = test::MakeScratchDir();
  ASSERT_FALSE(dir.empty());
  NoticeRecorder notices;
  DownloadRequest r;
  r.owner = &notices;
  r.url = url;
  r.targetPath = dir + kSep + "target.bin";
  r.accessType = 1;
  r.timeoutMs = 30000;  // a hang guard only
  CHttpDownload download;
  download.Configure(r);
  ASSERT_EQ(download.Start(true), "");
  ExpectDoneLast(notices.All(), kDownloadSendFailed, test::kCodesOfAnUntrustedCertificate);
  EXPECT_TRUE(notices.Of(WM_DOWNLOAD_SIZE).empty());
  EXPECT_FALSE(test::Exists(r.targetPath));
}

}  // namespace
}  // namespace orvane
