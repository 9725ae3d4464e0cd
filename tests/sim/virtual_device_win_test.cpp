// The virtual device's image against what Windows lets another program do to
// a file while a view of it is open.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>

#include "core/device/byte_sum.h"
#include "core/util/wide_win.h"
#include "sim/image_rig.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"
#include "sim/virtual_image.h"

namespace orvane::sim {
namespace {

using namespace test_rig;

// Another program shortens the image while a host has the device: the system
// refuses while the view is open, and were it ever to let it through, the
// device fails the access and drops off, never the process.
TEST(VirtualDeviceWin, ImageCutShortUnderTheDevice) {
  ImageDir d("cutwin");
  std::shared_ptr<CVirtualDevice> device = d.Open();
  ASSERT_TRUE(device);
  CHidCmd link(std::make_unique<CVirtualHidIO>(device));
  ASSERT_TRUE(link.Open(nullptr));
  auto read = [&] {
    std::array<uint8_t, kPageSize> page{};
    return link.ReadPage(1, 0x10, page) == int(kPageSize);
  };
  ASSERT_TRUE(read());

  const HANDLE other = ::CreateFileW(win::FilePath(d.image).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at{};
  at.QuadPart = LONGLONG(kImageHeaderSize);
  const bool cut = ::SetFilePointerEx(other, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(other);
  const DWORD why = ::GetLastError();
  ::CloseHandle(other);
  if (!cut) {
    EXPECT_EQ(why, DWORD(ERROR_USER_MAPPED_FILE));
    EXPECT_TRUE(read());
    EXPECT_TRUE(device->IsPlugged());
  } else {
    EXPECT_FALSE(read());
    EXPECT_FALSE(device->IsPlugged());
    EXPECT_TRUE(device->ReadPageDirect(1, 0x10).empty());
  }
}

}  // namespace
}  // namespace orvane::sim
