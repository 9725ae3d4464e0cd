// The file helpers and the private folder on Windows: names with Chinese
// characters, paths past MAX_PATH, files that are not regular, locked and
// read-only files, and reparse points that must never be followed.
#include <gtest/gtest.h>

#include <io.h>

#include "core/update/file_helpers.h"
#include "core/update/temp_dir.h"
#include "core/util/wide_win.h"
#include "win_folder.h"

namespace orvane {
namespace {

using test::WinFolder;

TEST(FileHelpersWin, DeepChineseTreeIsFoundOpenedAndRemoved) {
  WinFolder root;
  // Well past MAX_PATH (260) in all: every call must take the long form.
  std::string deep = root.Path();
  for (int i = 0; i < 12; ++i) {
    deep += "\\第" + std::to_string(i) + "层文件夹-abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(::CreateDirectoryW(win::FilePath(deep).c_str(), nullptr)) << i;
  }
  ASSERT_GT(deep.size(), 400u);
  const std::string file = deep + "\\升级.QZV";
  ASSERT_TRUE(test::WriteFileW(file, "data"));
  ASSERT_TRUE(test::WriteFileW(root / "说明.txt", "x"));

  std::string found;
  EXPECT_GT(FindFiles(root.Path(), IsUpdateFile, true, found), 0);
  EXPECT_EQ(found.rfind(root.Path(), 0), 0u) << found;
  EXPECT_TRUE(FileExists(found));
  std::string error;
  const int fd = OpenRegularFile(found, &error, true);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(test::ReadFd(fd), "data");
  ::_close(fd);
  EXPECT_EQ(FileNameOf(found), "升级.QZV");

  // A read-only file inside goes with the tree.
  ::SetFileAttributesW(win::FilePath(file).c_str(), FILE_ATTRIBUTE_READONLY);
  DeleteTree(root.Path());
  EXPECT_FALSE(test::PathExists(root.Path()));
}

TEST(FileHelpersWin, OnlyRegularFilesOpenWithAClearError) {
  WinFolder root;
  ASSERT_TRUE(test::WriteFileW(root / "a.qzv", "x"));
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {root.Path(), "not a regular file"},        // a folder
      {"NUL", "not a regular file"},             // a device under a file's name
      {root / "缺少.qzv", "cannot open"},          // missing
      {"", "no file named"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_LT(OpenRegularFile(c.path, &error), 0) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    EXPECT_FALSE(FileExists(c.path)) << c.path;
  }
  // A file another process holds without sharing: refused, not waited on.
  const HANDLE held = ::CreateFileW(win::FilePath(root / "a.qzv").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string error;
  EXPECT_LT(OpenRegularFile(root / "a.qzv", &error), 0);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  ::CloseHandle(held);
}

TEST(FileHelpersWin, LinksAreNeverFollowed) {
  WinFolder root, outside;
  ASSERT_TRUE(test::WriteFileW(outside / "x.qzv", "precious"));
  if (!test::MakeLink(root / "链接", outside.Path(), true)) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(test::MakeLink(root / "file.qzv", outside / "x.qzv", false));

  std::vector<std::pair<std::string, uint32_t>> seen;
  std::string result;
  FindFiles(root.Path(), [&](const std::string& path, uint32_t attributes, std::string&) {
    seen.emplace_back(FileNameOf(path), attributes);
    return 0;
  }, true, result);
  const std::vector<std::pair<std::string, uint32_t>> expected = {{"file.qzv", kAttrSymlink}, {"链接", kAttrSymlink}};
  EXPECT_EQ(seen, expected);
  std::string error;
  EXPECT_LT(OpenRegularFile(root / "file.qzv", &error, true), 0);

  DeleteTree(root.Path());
  EXPECT_FALSE(test::PathExists(root.Path()));
  EXPECT_TRUE(test::PathExists(outside / "x.qzv"));
}

TEST(TempDirWin, PrivateFolderIsARealFolderOfOurs) {
  WinFolder tmp;
  const std::wstring saved = _wgetenv(L"TMP") ? _wgetenv(L"TMP") : L"";
  ::SetEnvironmentVariableW(L"TMP", win::FilePath(tmp.Path()).c_str());
  _wputenv_s(L"TMP", win::FilePath(tmp.Path()).c_str());

  std::string error;
  const std::string dir = PrivateTempDir(&error);
  EXPECT_EQ(dir, tmp.Path() + "\\orvane\\") << error;
  // A work folder replaces whatever was planted at its name.
  ASSERT_TRUE(test::WriteFileW(dir + "job", "planted"));
  EXPECT_TRUE(MakeWorkFolder(dir + "job", &error)) << error;
  EXPECT_TRUE(::GetFileAttributesW(win::FilePath(dir + "job").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

  // A link at the private folder's name is refused, its target untouched.
  WinFolder elsewhere;
  DeleteTree(tmp / "orvane");
  if (test::MakeLink(tmp / "orvane", elsewhere.Path(), true)) {
    EXPECT_EQ(PrivateTempDir(&error), "");
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_EQ(MakeTempPath("x", &error), "");
  }
  ::SetEnvironmentVariableW(L"TMP", saved.c_str());
  _wputenv_s(L"TMP", saved.c_str());
}

}  // namespace
}  // namespace orvane
