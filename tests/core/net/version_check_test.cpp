// The online version check, on every platform: brand table, version file,
// texts, archive step.
#include "core/net/version_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/brand_urls.h"
#include "core/net/test_http_server.h"
#include "core/update/file_helpers.h"
#include "core/update/temp_dir.h"

namespace orvane {
namespace {

BrandPage Page(std::string_view text) {
  BrandPage page{};
  std::memcpy(page.data(), text.data(), std::min(text.size(), page.size()));
  return page;
}

TEST(VersionCheck, BrandTableFirstMatchingRowGivesTheUrl) {
  using namespace brands;
  BrandPage erased;
  erased.fill(0xFF);
  // Row 0 depends on the build alone.
  EXPECT_EQ(GetVersionFileUrl(Page(kBrand1), kUnbranded), kTestNetUrl);
  EXPECT_EQ(GetVersionFileUrl(erased, kUnbranded), kTestNetUrl);

  const std::string build(kBrand7);  // 16 bytes; rows compare its first 8
  struct Case {
    std::string brand;
    std::string_view url;
  };
  const Case cases[] = {
      {std::string(kBrand1) + "X900", kVersionUrl1},
      {std::string(kBrand2), kVersionUrl2},
      {std::string(kBrand3) + "\xb5\xe7", kVersionUrl3},
      {build.substr(0, 8), kVersionUrl4},
      {std::string(kBrand5), kVersionUrl5},
      {std::string(kBrand6) + "Z", kVersionUrl6},
      {std::string(kBrand1Short), ""},  // shorter than brand 1
      {std::string(kBrand14), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brand);
    EXPECT_EQ(GetVersionFileUrl(Page(c.brand), build), c.url);
  }
  EXPECT_EQ(GetVersionFileUrl(erased, build), "");
  // A build brand shorter than 8 bytes counts with its terminating zeros.
  EXPECT_EQ(GetVersionFileUrl(Page(kBrand14), kBrand14), kVersionUrl4);
  EXPECT_EQ(GetVersionFileUrl(Page(std::string(kBrand14) + "Y"), kBrand14), "");
  // The URLs are built on the configured base.
  EXPECT_EQ(kVersionUrl1.substr(0, kVersionUrlBase.size()), kVersionUrlBase);
}

TEST(VersionCheck, ArchiveUrlsByExtension) {
  EXPECT_TRUE(IsArchiveUrl("http://h/a/update.ZIP"));
  EXPECT_TRUE(IsArchiveUrl("http://h/a/update.7z"));
  EXPECT_TRUE(IsArchiveUrl("http://h/a/update.Rar"));
  EXPECT_FALSE(IsArchiveUrl("http://h/a/version.txt"));
  EXPECT_FALSE(IsArchiveUrl("http://h/a/zip"));
}

TEST(VersionCheck, VersionFileLines) {
  const std::string dir = test::MakeScratchDir();
  ASSERT_FALSE(dir.empty());
  struct Case {
    const char* name;
    std::string content;
    bool ok;
    int32_t version;
    std::string url, status;
  };
  const std::string failed(kTextVersionFailed), head(kTextNetVersion), bad(kTextBadVersionFile);
  const Case cases[] = {
      {"good", "20240517\nhttp://h/up/data.zip\nignored\n", true, 20240517, "http://h/up/data.zip",
       head + "20240517\n"},
      {"crlf", "20240517\r\nhttp://h/up/data.zip\r\n", true, 20240517, "http://h/up/data.zip",
       head + "20240517\n"},
      {"no final line end", "  20240101 new\nhttp://h/d.rar", true, 20240101, "http://h/d.rar",
       head + "  20240101 new\n"},
      // A first line that does not start with a date number is a bad version
      // file, never a version (and never an archive to fetch).
      {"no number", "latest\nhttp://h/d.7z\n", false, -1, "", bad},
      {"binary junk", std::string("\x7f" "ELF\x02\x01\x00\x00\n", 9) + "http://h/d.7z\n", false, -1, "", bad},
      {"seven digits", "2024051\nhttp://h/d.7z\n", false, -1, "", bad},
      {"no such day", "20240230\nhttp://h/d.7z\n", false, -1, "", bad},
      {"glued text", "20240517abc\nhttp://h/d.7z\n", false, -1, "", bad},
      {"nine digits", "202405170\nhttp://h/d.7z\n", false, -1, "", bad},
      {"one line", "20240517\n", false, -1, "", failed},
      {"empty", "", false, -1, "", failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + test::kSep + "Tmp";
    test::WriteWholeFile(path, c.content);
    const VersionFile v = ReadVersionFile(path);
    EXPECT_EQ(v.ok, c.ok);
    EXPECT_EQ(v.netVersion, c.version);
    EXPECT_EQ(v.archiveUrl, c.url);
    EXPECT_EQ(v.statusText, c.status);
    EXPECT_FALSE(test::Exists(path)) << "deleted once read";
  }
  const VersionFile missing = ReadVersionFile(dir + test::kSep + "absent");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.netVersion, -1);
  EXPECT_EQ(ParseLeadingNumber("99999999999"), INT32_MAX);
}

TEST(VersionCheck, VersionQuestionOnlyWhenDeviceIsNotOlder) {
  EXPECT_TRUE(NeedsVersionPrompt(20240517, 20240517));
  EXPECT_TRUE(NeedsVersionPrompt(20240517, 20240601));
  EXPECT_FALSE(NeedsVersionPrompt(20240518, 20240517));  // one day newer online
  EXPECT_FALSE(NeedsVersionPrompt(0, 20240517));         // no number in the version file
  EXPECT_FALSE(NeedsVersionPrompt(-1, 20240517));
  EXPECT_FALSE(NeedsVersionPrompt(20240517, 0));         // device without a dated region
}

TEST(VersionCheck, DownloadProgressTexts) {
  const uint32_t k100KBs = 100 * 100000;
  struct Case {
    const char* name;
    uint32_t rate;
    uint64_t received, size;
    std::string text;
  };
  const Case cases[] = {
      {"half at 100 KB/s, 10 s left", k100KBs, 1024000, 2048000,
       "下载进度50.00% 速度100.00Kb/s  剩余时间10秒"},
      {"1 h 2 min 5 s", k100KBs, 0, 3725ull * 102400, "下载进度0.00% 速度100.00Kb/s  剩余时间1小时2分钟5秒"},
      {"exactly one hour", k100KBs, 0, 3600ull * 102400, "下载进度0.00% 速度100.00Kb/s  剩余时间1小时0秒"},
      {"under a minute", k100KBs, 1000000, 1000000 + 59 * 102400,
       "下载进度14.20% 速度100.00Kb/s  剩余时间59秒"},
      {"finished", 0, 5000000, 5000000, "下载进度100.00% 速度0.00Kb/s  剩余时间0秒"},
      {"no speed yet", 0, 0, 5000000, "下载进度0.00% 速度0.00Kb/s  剩余时间0秒"},
      {"more than announced", k100KBs, 6000, 5000, "下载进度120.00% 速度100.00Kb/s  剩余时间0秒"},
      {"size unknown", 12345678, 4096, 0, "下载进度4096字节 速度123.46Kb/s  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DownloadProgressText(c.rate, c.received, c.size), c.text);
  }
}

TEST(VersionCheck, ArchivePathsInTheTemporaryDirectory) {
  ArchivePaths p;
  ASSERT_TRUE(PlanArchivePaths("http://h/d/upd.2024.zip", "/t/orvane/", p));
  EXPECT_EQ(p.name, "upd.2024.zip");
  EXPECT_EQ(p.base, "upd.2024");
  EXPECT_EQ(p.folder, "/t/orvane/upd.2024");
  EXPECT_EQ(p.target, "/t/orvane/upd.2024/upd.2024.zip");
  EXPECT_EQ(p.extractFolder, "/t/orvane/upd.2024/TmpTmp");
  // No dot: straight into the temporary directory.
  ASSERT_TRUE(PlanArchivePaths("http://h/d/update", "/t/orvane/", p));
  EXPECT_EQ(p.folder, "/t/orvane");
  EXPECT_EQ(p.target, "/t/orvane/update");
  ASSERT_TRUE(PlanArchivePaths("data.rar", "/t/orvane/", p));
  EXPECT_EQ(p.target, "/t/orvane/data/data.rar");
  // Names that would leave the directory or name none.
  ASSERT_TRUE(PlanArchivePaths("http://h/...rar", "/t/orvane/", p));
  EXPECT_EQ(p.folder, "/t/orvane");
  EXPECT_FALSE(PlanArchivePaths("http://h/d/", "/t/orvane/", p));
  EXPECT_FALSE(PlanArchivePaths("http://h/..", "/t/orvane/", p));
}

// The version file is two short lines: no more than 64 KiB of it is
// received, and it is created afresh in the private directory whatever was
// planted at its name.
TEST(VersionCheck, TheVersionFileIsBoundedAndCreatedAfresh) {
  test::ScopedRuntimeDir runtime;
  test::TestHttpServer server;
  const std::string good = "20240517\r\nhttp://h/up/data.zip\r\n";
  server.SetText("ver", good);
  server.SetText("full", good + std::string(kVersionFileLimit - good.size(), '#'));
  server.SetText("long", good + std::string(kVersionFileLimit - good.size() + 1, '#'));
  struct Case {
    const char* url;
    const char* error;  // null: read
  } cases[] = {
      {"/text/ver", nullptr},
      {"/text/full", nullptr},
      {"/text/long", "65536 bytes allowed; nothing was written"},
      {"/endless", "65536 bytes allowed and was cut there"},
  };
  CHttpDownload download;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    const VersionFile v = FetchVersionFile(download, nullptr, server.Url(c.url), error);
    EXPECT_EQ(v.ok, c.error == nullptr) << error;
    EXPECT_EQ(v.netVersion, c.error ? -1 : 20240517);
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_FALSE(test::Exists(runtime.PrivateDir() + "Tmp"));
  }
}

// A server that dribbles the version file a byte at a time ends the check
// at its deadline with the failure text, however steadily the bytes come.
TEST(VersionCheck, ADribbledVersionFileEndsAtTheDeadline) {
  test::ScopedRuntimeDir runtime;
  test::TestHttpServer server;
  CHttpDownload download;
  std::string error;
  const VersionFile v = FetchVersionFile(download, nullptr, server.Url("/paced/1000/1/100"), error,
                                         kVersionFileLimit, 700);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.netVersion, -1);
  EXPECT_EQ(v.statusText, kTextVersionFailed);
  EXPECT_NE(error.find("within the 700 ms allowed"), std::string::npos) << error;
  EXPECT_FALSE(test::Exists(runtime.PrivateDir() + "Tmp"));
}

class ArchiveDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(PrivateTempDir().empty()); }
  // A job's work folder for an archive named BASE.EXT, as the job names it.
  std::string Work(const std::string& base) const {
    std::string dir = m_runtime.PrivateDir();
    dir.pop_back();
    return dir + "/" + base;
  }
  test::ScopedRuntimeDir m_runtime;
};

// The size of the file at `path` (0 when there is none).
uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
  return ec ? 0 : uint64_t(size);
}

TEST_F(ArchiveDownloadTest, OutcomeComesBackFromTheSynchronousStart) {
  test::TestHttpServer server;
  test::NoticeRecorder notices;
  CHttpDownload download;
  ArchivePaths paths;
  // An old copy is replaced.
  std::string error;
  ASSERT_TRUE(MakeWorkFolder(Work("4000"), &error)) << error;
  test::WriteWholeFile(Work("4000") + "/4000.zip", "stale stale stale");
  EXPECT_EQ(DownloadArchive(download, &notices, server.Url("/file/4000.zip"), paths), "")
      << "served by /file/N with N = 4000";
  EXPECT_EQ(paths.target, Work("4000") + "/4000.zip");
  EXPECT_EQ(test::ReadWholeFile(paths.target), test::Pattern(4000));
  EXPECT_EQ(notices.All().back().message, WM_DOWNLOAD_DONE);

  EXPECT_EQ(DownloadArchive(download, &notices, server.Url("/status/404.zip"), paths),
            kTextDownloadError);
  EXPECT_FALSE(test::Exists(paths.target));
  EXPECT_EQ(DownloadArchive(download, &notices, "", paths), kTextChooseCorrectFile);
  EXPECT_EQ(DownloadArchive(download, &notices, "http://exa mple.com/a.zip", paths),
            "Failed to parse the URL: http://http://exa mple.com/a.zip\n");
}

// The archive is held to the unpacking limit and the free space where it
// goes: a longer announced answer is refused before its first byte, an
// endless one is cut there.
TEST_F(ArchiveDownloadTest, TheArchiveIsBounded) {
  test::TestHttpServer server;
  CHttpDownload download;
  ArchivePaths paths;
  // A file system with `total` bytes for the archive of /file/N.zip.
  auto freeOf = [this](uint64_t total, const char* base) {
    const std::string target = Work(base) + "/" + base + ".zip";
    return [total, target](int) { return total - std::min<uint64_t>(total, SizeOf(target)); };
  };
  struct Case {
    const char* path;
    uint64_t maxBytes;
    FreeSpaceProbe freeSpace;
    std::string detail;  // empty: downloaded
  } cases[] = {
      {"/file/20000.zip", 20000, {}, ""},
      {"/file/20001.zip", 20000, {}, "the answer announced more than the 20000 bytes allowed; nothing was written"},
      {"/endless.zip", 100000, {}, "the answer went on beyond the 100000 bytes allowed and was cut there"},
      {"/file/20000.zip", kArchiveDownloadLimit, freeOf(19999, "20000"), "more than the 19999 bytes free where it goes"},
      {"/endless.zip", kArchiveDownloadLimit, freeOf(60000, "endless"), "beyond the 60000 bytes free where it goes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.detail);
    const std::string verdict = DownloadArchive(download, nullptr, server.Url(c.path), paths, c.maxBytes, c.freeSpace);
    const DownloadOutcome outcome = download.LastOutcome();
    if (c.detail.empty()) {
      EXPECT_EQ(verdict, "");
      EXPECT_EQ(test::ReadWholeFile(paths.target), test::Pattern(20000));
      continue;
    }
    EXPECT_EQ(verdict, kTextDownloadError);
    EXPECT_NE(DescribeDownloadOutcome(outcome).find(c.detail), std::string::npos) << DescribeDownloadOutcome(outcome);
    EXPECT_FALSE(test::Exists(paths.target));
  }
}

}  // namespace
}  // namespace orvane
