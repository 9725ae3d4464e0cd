// The util layer's Windows pieces: the long path form, the free space of a
// volume and the sleep inhibitor.
#include <gtest/gtest.h>

#include <utility>

#include "core/util/sleep_inhibitor.h"
#include "core/util/wide_win.h"
#include "core/util/write_budget.h"
#include "win_folder.h"

namespace orvane {
namespace {

TEST(WideWin, PathsTakeTheLongFormOnlyWhenTheyNeedIt) {
  EXPECT_EQ(win::FilePath("C:/a/升级.qzv"), L"C:\\a\\升级.qzv");
  const std::string longPath = "C:/" + std::string(300, 'x');
  EXPECT_EQ(win::FilePath(longPath), L"\\\\?\\C:\\" + std::wstring(300, L'x'));
  EXPECT_EQ(win::FilePath("\\\\server\\share\\" + std::string(300, 'y')),
            L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'y'));
  EXPECT_EQ(win::Narrow(win::Widen("中文 text")), "中文 text");
}

TEST(WriteBudgetWin, FreeSpaceOfAFileAndAFolder) {
  test::WinFolder root;
  ASSERT_TRUE(test::WriteFileW(root / "f", "x"));
  // A folder can be opened as a handle only with FILE_FLAG_BACKUP_SEMANTICS, which the file's open
  // does not need.
  const HANDLE file = ::CreateFileW(win::FilePath(root / "f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  const HANDLE folder = ::CreateFileW(win::FilePath(root.Path()).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const int fileFd = win::FdOfHandle(file, 0), folderFd = win::FdOfHandle(folder, 0);
  ASSERT_GE(fileFd, 0);
  ASSERT_GE(folderFd, 0);
  // A real volume must report a count strictly between 0 and UINT64_MAX, because UINT64_MAX is
  // what FreeSpaceOf gives for a descriptor it cannot ask, as the -1 case shows.
  const uint64_t a = FreeSpaceOf(fileFd), b = FreeSpaceOf(folderFd);
  EXPECT_GT(a, 0u);
  EXPECT_LT(a, UINT64_MAX);
  EXPECT_GT(b, 0u);
  EXPECT_LT(b, UINT64_MAX);
  EXPECT_EQ(FreeSpaceOf(-1), UINT64_MAX);
  ::_close(fileFd);
  ::_close(folderFd);
}

TEST(SleepInhibitorWin, HeldUntilReleasedAndMovedWhole) {
  CSleepInhibitor inhibitor;
  EXPECT_FALSE(inhibitor.Held());
  ASSERT_TRUE(inhibitor.Acquire("core_tests", kSleepInhibitReason));
  EXPECT_TRUE(inhibitor.Held());
  // A second Acquire while the lock is held still returns true. After the move the source reports
  // nothing held, and the second Release on an object already released must do nothing.
  EXPECT_TRUE(inhibitor.Acquire("core_tests", kSleepInhibitReason));  // held already
  CSleepInhibitor moved(std::move(inhibitor));
  EXPECT_FALSE(inhibitor.Held());
  EXPECT_TRUE(moved.Held());
  moved.Release();
  EXPECT_FALSE(moved.Held());
  moved.Release();
}

}  // namespace
}  // namespace orvane
