// The update history's file on Windows: under %LOCALAPPDATA%, appended whole,
// and read back; failures are reported, never thrown.
#include <gtest/gtest.h>

#include "core/history/data_folder.h"
#include "core/history/update_history.h"
#include "core/util/sha256.h"
#include "core/util/wide_win.h"
#include "win_folder.h"

namespace orvane {
namespace {

using test::WinFolder;

HistoryRecord Sample(const std::string& fileName) {
  HistoryRecord r;
  r.time = "2026-12-12T14:00:00Z";
  r.model = "RKTS";
  r.brand = "品牌";
  r.versionBefore = 20250601;
  r.versionAfter = 20261120;
  r.fileName = fileName;
  r.fileSha256 = std::string(64, 'a');
  r.outcome = "success";
  r.verdict = "更新成功！";
  return r;
}

TEST(HistoryWin, LivesUnderLocalAppDataAndKeepsEveryRecord) {
  WinFolder local;
  const std::wstring saved = _wgetenv(L"LOCALAPPDATA") ? _wgetenv(L"LOCALAPPDATA") : L"";
  _wputenv_s(L"LOCALAPPDATA", win::Widen(local.Path()).c_str());
  const std::string path = DefaultHistoryPath();
  _wputenv_s(L"LOCALAPPDATA", saved.c_str());
  ASSERT_EQ(path, local.Path() + "\\orvane\\history");

  std::string error;
  ASSERT_TRUE(AppendHistory(path, Sample("第一.qzv"), &error)) << error;
  // A line cut short by a crash: skipped with a warning, and the next record
  // starts on a line of its own.
  const HANDLE h = ::CreateFileW(win::FilePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(h, "{\"time\":", 8, &n, nullptr);
  ::CloseHandle(h);
  ASSERT_TRUE(AppendHistory(path, Sample("第二.qzv"), &error)) << error;

  const HistoryRead read = ReadHistory(path);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].fileName, "第一.qzv");
  EXPECT_EQ(read.records[1].fileName, "第二.qzv");
  EXPECT_EQ(read.records[1].brand, "品牌");
  EXPECT_EQ(read.warnings.size(), 1u);
}

// Portable mode: only a file named orvane.portable beside the program turns
// it on, in a folder with Chinese characters as on a user's USB stick.
TEST(HistoryWin, PortableModeNeedsTheMarkerFile) {
  WinFolder program;
  EXPECT_EQ(PortableDataFolderOf(program.Path()), "");
  ASSERT_TRUE(::CreateDirectoryW(win::FilePath(program / "orvane.portable").c_str(), nullptr));
  EXPECT_EQ(PortableDataFolderOf(program.Path()), "");  // a folder is not the marker
  ASSERT_TRUE(::RemoveDirectoryW(win::FilePath(program / "orvane.portable").c_str()));
  ASSERT_TRUE(test::WriteFileW(program / "orvane.portable", ""));
  EXPECT_EQ(PortableDataFolderOf(program.Path()), program / "orvane-data");
  EXPECT_EQ(PortableDataFolderOf(program.Path() + "\\"), program / "orvane-data");
  EXPECT_EQ(PortableDataFolderOf(""), "");
  // The history goes there and is read back from there.
  const std::string history = PortableDataFolderOf(program.Path()) + "\\history";
  std::string error;
  ASSERT_TRUE(AppendHistory(history, Sample("便携.qzv"), &error)) << error;
  const HistoryRead read = ReadHistory(history);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].fileName, "便携.qzv");
  // The running program's folder is the one that holds it.
  EXPECT_TRUE(test::PathExists(ProgramFolder() + "\\core_tests.exe")) << ProgramFolder();
}

TEST(HistoryWin, UnusablePathsAreReported) {
  WinFolder root;
  std::string error;
  // A folder at the file's name; a read-only file.
  ASSERT_TRUE(::CreateDirectoryW(win::FilePath(root / "history").c_str(), nullptr));
  EXPECT_FALSE(AppendHistory(root / "history", Sample("a.qzv"), &error));
  EXPECT_NE(error, "");
  EXPECT_NE(ReadHistory(root / "history").error, "");
  ASSERT_TRUE(test::WriteFileW(root / "ro", ""));
  ::SetFileAttributesW(win::FilePath(root / "ro").c_str(), FILE_ATTRIBUTE_READONLY);
  // (Wine run by root writes read-only files all the same: nothing to see there.)
  const HANDLE probe = ::CreateFileW(win::FilePath(root / "ro").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    error.clear();
    EXPECT_FALSE(AppendHistory(root / "ro", Sample("a.qzv"), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  } else {
    ::CloseHandle(probe);
  }
  // A missing file is an empty history.
  const HistoryRead none = ReadHistory(root / "none");
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.records.empty());
}

TEST(HistoryWin, Sha256ThroughBCrypt) {
  WinFolder root;
  ASSERT_TRUE(test::WriteFileW(root / "abc", "abc"));
  const HANDLE h = ::CreateFileW(win::FilePath(root / "abc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  const int fd = win::FdOfHandle(h, 0);
  ASSERT_GE(fd, 0);
  uint64_t size = 0;
  EXPECT_EQ(Sha256OfFd(fd, &size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(size, 3u);
  // The descriptor's position is where it was: the caller reads the file next.
  EXPECT_EQ(test::ReadFd(fd), "abc");
  ::_close(fd);
}

}  // namespace
}  // namespace orvane
