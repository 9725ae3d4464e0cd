// The device lock on Windows: a second opener is refused at once and told who
// holds the device; a release lets the next one in; links are refused.
#include <gtest/gtest.h>

#include "core/device/device_lock.h"
#include "win_folder.h"

namespace orvane {
namespace {

TEST(DeviceLockWin, SecondHolderIsToldWhoHasIt) {
  test::WinFolder root;
  const std::string image = root / "设备.img";
  ASSERT_TRUE(test::WriteFileW(image, "image"));
  CDeviceLock first, second;
  ASSERT_EQ(first.Acquire(image), LockResult::Locked);
  EXPECT_EQ(second.Acquire(image), LockResult::Busy);
  EXPECT_EQ(second.Holder().pid, int(::GetCurrentProcessId()));
  EXPECT_EQ(second.Holder().program, "core_tests.exe");
  EXPECT_EQ(DeviceBusyText(second.Holder()).find("the device is in use by core_tests.exe (process "), 0u);
  // The data stays readable to anyone: only the lock is exclusive.
  HANDLE reader = ::CreateFileW(win::FilePath(image).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  char buffer[8];
  DWORD n = 0;
  EXPECT_TRUE(::ReadFile(reader, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 5u);
  ::CloseHandle(reader);

  first.Release();
  EXPECT_EQ(second.Acquire(image), LockResult::Locked);
  EXPECT_EQ(first.Acquire(image), LockResult::Busy);
}

TEST(DeviceLockWin, MissingFilesAndLinksFail) {
  test::WinFolder root;
  CDeviceLock lock;
  EXPECT_EQ(lock.Acquire(root / "none.img"), LockResult::Failed);
  EXPECT_EQ(lock.Error(), ENOENT);
  ASSERT_TRUE(test::WriteFileW(root / "target.img", "x"));
  if (!test::MakeLink(root / "link.img", root / "target.img", false)) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(lock.Acquire(root / "link.img"), LockResult::Failed);
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace orvane
