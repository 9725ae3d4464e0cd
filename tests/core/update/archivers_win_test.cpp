// The Windows archivers with a stand-in archiver of ours registered under
// App Paths: the table's order, the command lines, the listing held to the
// name rules before anything is unpacked, the tree bound while it runs, and
// programs started in a job that ends with them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>

#include "core/update/archivers.h"
#include "test_files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The stand-in as Windows sees it (a build folder of the Linux host is
// drive Z: under Wine).
fs::path StandIn() {
  std::string p = ORVANE_TEST_ARCHIVER;
  if (!p.empty() && p[0] == '/') {
    p = "Z:" + p;
    std::replace(p.begin(), p.end(), '/', '\\');
  }
  return fs::path(p);
}

std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

constexpr const wchar_t* kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

class WinArchivers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    m_dir = fs::temp_directory_path() / ("orvane-arch-" + std::to_string(rd()));
    fs::create_directories(m_dir / "tools");
    ASSERT_TRUE(fs::exists(StandIn())) << StandIn();
    m_suffix = std::to_wstring(rd());
  }
  void TearDown() override {
    for (const std::wstring& key : m_keys) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kAppPaths + key).c_str());
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Copies of the stand-in under `names` in a folder of their own, and an
  // App Paths key (named after `key`) whose "Path" names that folder.
  std::string Install(const std::string& key, const std::vector<std::wstring>& names, const char* folderName,
                      bool trailingBackslash = false) {
    const fs::path folder = m_dir / folderName;
    fs::create_directories(folder);
    for (const std::wstring& n : names) fs::copy_file(StandIn(), folder / n, fs::copy_options::overwrite_existing);
    const std::wstring name = std::wstring(key.begin(), key.end()) + m_suffix;
    m_keys.push_back(name);
    HKEY h;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kAppPaths + name).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &h, nullptr),
              ERROR_SUCCESS);
    std::wstring value = folder.wstring() + (trailingBackslash ? L"\\" : L"");
    ::RegSetValueExW(h, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     DWORD((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(h);
    return std::string(name.begin(), name.end());
  }

  std::string Archive(const std::string& name, const std::string& text) {
    const fs::path p = m_dir / FromUtf8(name);
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ::WriteFile(h, text.data(), DWORD(text.size()), &n, nullptr);
    ::CloseHandle(h);
    return Utf8(p);
  }

  fs::path m_dir;
  std::wstring m_suffix;
  std::vector<std::wstring> m_keys;
};

TEST_F(WinArchivers, TheFirstRegisteredArchiverWithItsProgramIsUsed) {
  const std::string rar = Install("WinRAR.exe", {L"WinRar.exe", L"UnRAR.exe"}, "winrar");
  const std::string rarWithout = Install("WinRARx.exe", {L"UnRAR.exe"}, "winrar-empty");
  const std::string seven = Install("7zFM.exe", {L"7z.exe"}, "7zip", true);
  const std::string dest = Utf8(m_dir / "TmpTmp"), archive = Utf8(m_dir / "a.zip");
  ArchiverCommand c;

  // Both registered: WinRAR; its folder lacking WinRar.exe: the next row.
  ASSERT_TRUE(FindArchiver({{"WinRar.exe", ArgumentForm::WinRar, rar}, {"7z.exe", ArgumentForm::Extract, seven}}, 0,
                           dest, archive, c));
  EXPECT_EQ(c.row, 0u);
  EXPECT_EQ(FromUtf8(c.program), m_dir / "winrar" / "WinRar.exe");
  EXPECT_EQ(FromUtf8(c.listProgram), m_dir / "winrar" / "UnRAR.exe");
  EXPECT_EQ(c.arguments, (std::vector<std::string>{"x", "-o+", "-y", "-IBCK", archive, "*.*", dest}));
  EXPECT_EQ(c.listArguments, (std::vector<std::string>{"lb", "-p-", archive}));

  ASSERT_TRUE(FindArchiver({{"WinRar.exe", ArgumentForm::WinRar, rarWithout},
                            {"HaoZipC.exe", ArgumentForm::Extract, "OrvaneNotRegistered.exe"},
                            {"7z.exe", ArgumentForm::Extract, seven}},
                           0, dest, archive, c));
  EXPECT_EQ(c.row, 2u);
  // The folder's trailing backslash makes no difference.
  EXPECT_EQ(FromUtf8(c.program), m_dir / "7zip" / "7z.exe");
  EXPECT_TRUE(c.listProgram.empty());
  EXPECT_EQ(c.arguments, (std::vector<std::string>{"x", archive, "-aoa", "-y", "-o" + dest}));
  EXPECT_EQ(c.listArguments, (std::vector<std::string>{"l", "-slt", "-ba", archive}));

  EXPECT_FALSE(FindArchiver({{"WinRar.exe", ArgumentForm::WinRar, rarWithout}}, 0, dest, archive, c));
  // The platform's own table names the three archivers' keys after tar.
  const ArchiverTable table = PlatformArchivers();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].form, ArgumentForm::Tar);
  EXPECT_EQ(table[1].appPathsKey, "WinRAR.exe");
  EXPECT_EQ(table[1].program, "WinRar.exe");
  EXPECT_EQ(table[2].appPathsKey, "HaoZip.exe");
  EXPECT_EQ(table[2].program, "HaoZipC.exe");
  EXPECT_EQ(table[3].appPathsKey, "7zFM.exe");
  EXPECT_EQ(table[3].program, "7z.exe");
}

TEST_F(WinArchivers, EveryFormUnpacksTheUpdateFileUnderChineseNames) {
  const std::string rar = Install("WinRAR.exe", {L"WinRar.exe", L"Rar.exe"}, "winrar");
  const std::string seven = Install("7zFM.exe", {L"7z.exe"}, "7zip");
  const std::string tar = Utf8(m_dir / "tools" / "tar.exe");
  fs::copy_file(StandIn(), FromUtf8(tar));
  // 升级/数据.qzv
  const std::string archive = Archive("\xe6\x9b\xb4\xe6\x96\xb0.zip",
                                      "readme.txt\tread me\n\xe5\x8d\x87\xe7\xba\xa7/\n"
                                      "\xe5\x8d\x87\xe7\xba\xa7/\xe6\x95\xb0\xe6\x8d\xae.qzv\tQZV\n");
  const ArchiverRow rows[] = {{"WinRar.exe", ArgumentForm::WinRar, rar},
                              {"7z.exe", ArgumentForm::Extract, seven},
                              {tar, ArgumentForm::Tar}};
  for (const ArchiverRow& row : rows) {
    SCOPED_TRACE(row.program);
    const std::string dest = Utf8(m_dir / "\xe8\xa7\xa3\xe5\x8e\x8b");  // 解压
    const UnpackResult r = UnpackUpdateArchive({row}, archive, dest);
    ASSERT_EQ(r.status, UnpackResult::Status::Found) << r.detail;
    EXPECT_EQ(FromUtf8(r.updateFile),
              FromUtf8(dest) / FromUtf8("\xe5\x8d\x87\xe7\xba\xa7") / FromUtf8("\xe6\x95\xb0\xe6\x8d\xae.qzv"));
    EXPECT_EQ(fs::file_size(FromUtf8(r.updateFile)), 3u);
  }
}

TEST_F(WinArchivers, HostileListingsAreRefusedBeforeAnythingIsWritten) {
  const std::string seven = Install("7zFM.exe", {L"7z.exe"}, "7zip");
  const std::string dest = Utf8(m_dir / "out" / "TmpTmp");
  fs::create_directories(m_dir / "out");
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"../evil.qzv\tX\n", "would leave the extraction folder"},
      {"a\\..\\..\\evil.qzv\tX\n", "would leave the extraction folder"},
      {"C:evil.qzv\tX\n", "would leave the extraction folder"},
      {"\\evil.qzv\tX\n", "would leave the extraction folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string archive = Archive("hostile.7z", c.text);
    const UnpackResult r = UnpackUpdateArchive({{"7z.exe", ArgumentForm::Extract, seven}}, archive, dest);
    EXPECT_EQ(r.status, UnpackResult::Status::Refused);
    EXPECT_NE(r.detail.find(c.why), std::string::npos) << r.detail;
    EXPECT_FALSE(fs::exists(m_dir / "evil.qzv"));
    EXPECT_FALSE(fs::exists(m_dir / "out" / "evil.qzv"));
    EXPECT_FALSE(fs::exists(FromUtf8(dest))) << "a refused tree is removed";
  }
}

TEST_F(WinArchivers, FailuresHandOverAndBoundsEndTheSearch) {
  const std::string seven = Install("7zFM.exe", {L"7z.exe"}, "7zip");
  const std::string haozip = Install("HaoZip.exe", {L"HaoZipC.exe"}, "haozip");
  const std::string dest = Utf8(m_dir / "TmpTmp");
  const ArchiverTable table = {{"HaoZipC.exe", ArgumentForm::Extract, haozip},
                               {"7z.exe", ArgumentForm::Extract, seven}};
  // An archiver that fails (a CRC, say): what it left is not searched; the next row has its turn.
  UnpackResult r = UnpackUpdateArchive(table, Archive("crc.7z", "x.qzv\tQZV\n#exit 2\n"), dest);
  EXPECT_EQ(r.status, UnpackResult::Status::NoUpdateFile);
  EXPECT_NE(r.detail.find("exited with code 2"), std::string::npos) << r.detail;
  // No update file at all.
  r = UnpackUpdateArchive(table, Archive("none.7z", "readme.txt\thello\n"), dest);
  EXPECT_EQ(r.status, UnpackResult::Status::NoUpdateFile);
  EXPECT_FALSE(fs::exists(FromUtf8(dest)));
  // A listing that understates: the tree is watched while it grows, and the
  // program ended once it passes the bound.
  ExtractLimits limits;
  limits.maxBytes = 1 << 20;
  r = UnpackUpdateArchive(table, Archive("bomb.7z", "#lie\nx.qzv\tQZV\n#big big.bin 40000000\n"), dest, limits);
  EXPECT_EQ(r.status, UnpackResult::Status::Refused);
  EXPECT_NE(r.detail.find("more than the allowed size"), std::string::npos) << r.detail;
  EXPECT_FALSE(fs::exists(FromUtf8(dest)));
  // Too many entries, from the listing alone.
  limits = ExtractLimits{};
  limits.maxEntries = 2;
  r = UnpackUpdateArchive(table, Archive("many.7z", "a\t1\nb\t2\nc.qzv\t3\n"), dest, limits);
  EXPECT_EQ(r.status, UnpackResult::Status::Refused);
  EXPECT_NE(r.detail.find("too many entries"), std::string::npos) << r.detail;
}

TEST_F(WinArchivers, ProgramsRunHiddenInAJobThatEndsWithThem) {
  const std::string program = Utf8(StandIn());
  int code = -1;
  std::string output;
  RunOptions options;
  options.output = &output;
  options.maxOutput = 1 << 16;
  // The exit code of the program, and its output.
  ASSERT_TRUE(RunAndWait(program, {"-tf", Archive("list.zip", "a b.qzv\tx\n")}, code, options));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, "a b.qzv\r\n");
  ASSERT_TRUE(RunAndWait(program, {"bogus"}, code));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(RunAndWait(Utf8(m_dir / "missing.exe"), {}, code));

  // A program that starts another and is then stopped: both end.
  std::atomic<bool> stop{false};
  output.clear();
  options.stop = &stop;
  int polls = 0;
  options.watch = [&] {
    if (output.find('\n') != std::string::npos && ++polls > 1) stop = true;
    return true;
  };
  ASSERT_TRUE(RunAndWait(program, {"spawn"}, code, options));
  EXPECT_NE(code, 0);
  const DWORD child = DWORD(std::stoul(output));
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, child);
  if (h) {
    EXPECT_EQ(::WaitForSingleObject(h, 5000), DWORD(WAIT_OBJECT_0)) << "the child outlived the job";
    ::CloseHandle(h);
  }
}

}  // namespace
}  // namespace orvane
