// The link under concurrent use: exchanges from two threads never interleave,
// Close from another thread ends a transfer before the handle goes away, and
// so does unplugging from another process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/device/byte_sum.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"
#include "sim/virtual_plug.h"

namespace orvane::sim {
namespace {

// Starts writing `data` at page 0x400 on another thread, as one exchange, and
// returns once the transfer is under way; `result` gets what WritePages says.
std::thread StartLongWrite(CHidCmd& link, const std::vector<uint8_t>& data, int& result) {
  std::atomic<bool> started{false};
  std::thread worker([&link, &data, &result, &started] {
    auto lock = link.LockExchange();
    started = true;
    if (link.SendCommand(HID_CMD_WRITE_PAGES, 0x400, uint32_t(data.size() / kPageSize), 0, 1, ByteSum(data)))
      result = link.WritePages(uint32_t(data.size() / kPageSize), data);
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return worker;
}

TEST(LinkThreads, ExchangesFromTwoThreadsStayWhole) {
  auto device = std::make_shared<CVirtualDevice>();
  CHidCmd link(std::make_unique<CVirtualHidIO>(device));
  ASSERT_TRUE(link.Open(nullptr));
  std::atomic<int> bad{0};
  auto writer = [&](uint32_t firstPage, uint8_t fill) {
    std::vector<uint8_t> data(4 * kPageSize, fill);
    for (int i = 0; i < 50; ++i) {
      auto lock = link.LockExchange();  // command + data + reply as one exchange
      if (!link.SendCommand(HID_CMD_WRITE_PAGES, firstPage, 4, 0, 1, ByteSum(data)) ||
          link.WritePages(4, data) != int(data.size()))
        ++bad;
    }
  };
  auto reader = [&] {
    std::array<uint8_t, kPageSize> page{};
    for (int i = 0; i < 100; ++i) {
      if (link.GetBootVersion() != 1011) ++bad;
      if (link.ReadPage(0, 0x160, page) != 256) ++bad;
    }
  };
  std::thread a(writer, 0x200, 0x11), b(reader), c(writer, 0x300, 0x22);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(device->ReadPageDirect(1, 0x203), std::vector<uint8_t>(kPageSize, 0x11));
  EXPECT_EQ(device->ReadPageDirect(1, 0x303), std::vector<uint8_t>(kPageSize, 0x22));
}

TEST(LinkThreads, CloseStopsATransferInProgress) {
  auto device = std::make_shared<CVirtualDevice>();
  device->SetLatency(std::chrono::microseconds(200));
  CHidCmd link(std::make_unique<CVirtualHidIO>(device));
  ASSERT_TRUE(link.Open(nullptr));
  std::vector<uint8_t> data(256 * kPageSize, 0x5A);  // ~200 ms of reports
  int result = 1234;
  std::thread worker = StartLongWrite(link, data, result);
  link.Close();  // returns only once the worker's exchange has let go
  EXPECT_FALSE(link.IsOpen());
  worker.join();
  EXPECT_GE(result, 0);
  EXPECT_LT(result, int(data.size()));
  EXPECT_EQ(link.GetBootVersion(), -1);
}

TEST(LinkThreads, CloseWakesAReadWaitingForAReply) {
  auto device = std::make_shared<CVirtualDevice>();
  device->AddFault({FaultKind::DropReply, 1});
  CHidCmd link(std::make_unique<CVirtualHidIO>(device));
  ASSERT_TRUE(link.Open(nullptr));
  int64_t result = 0;
  std::thread worker([&] { result = link.GetBootVersion(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  link.Close();
  worker.join();
  EXPECT_LT(result, 0);
  EXPECT_FALSE(link.IsOpen());
}

TEST(LinkThreads, UnplugFromAnotherProcessEndsATransferAndTheLockGoesWithTheLink) {
  const std::string dir = testing::TempDir() + "orvane-link-threads-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Removed after everything below has let go of the image (Windows keeps a
  // mapped file from being deleted).
  struct RemoveAfter {
    std::string dir;
    ~RemoveAfter() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } removeAfter{dir};
  const std::string image = dir + "/dev.img";
  std::string error;
  std::shared_ptr<CVirtualDevice> device =
      CVirtualDevice::OpenImage(image, &error, [] { return std::make_unique<CVirtualDevice>(); });
  ASSERT_TRUE(device) << error;
  device->SetLatency(std::chrono::microseconds(200));
  CHidCmd link(std::make_unique<CVirtualHidIO>(device));
  ASSERT_TRUE(link.Open(nullptr));
  std::vector<uint8_t> data(256 * kPageSize, 0x5A);  // ~200 ms of reports
  int result = 1234;
  std::thread worker = StartLongWrite(link, data, result);
  ASSERT_TRUE(SetImagePlugged(image, false, &error)) << error;  // as `orvane-cli unplug` does
  worker.join();
  EXPECT_GE(result, 0);
  EXPECT_LT(result, int(data.size()));
  EXPECT_EQ(device->ReadPageDirect(1, 0x400), std::vector<uint8_t>(kPageSize, 0xFF));

  // Plugged in again: another link on the image waits for this one to close.
  ASSERT_TRUE(SetImagePlugged(image, true, &error)) << error;
  device->Plug();
  std::shared_ptr<CVirtualDevice> other = CVirtualDevice::OpenImage(image, &error);
  ASSERT_TRUE(other) << error;
  CHidCmd second(std::make_unique<CVirtualHidIO>(other));
  EXPECT_FALSE(second.Open(nullptr));
  EXPECT_EQ(second.LastOpenError(), OpenError::Busy);
  std::thread closer([&] { link.Close(); });
  closer.join();
  EXPECT_TRUE(second.Open(nullptr));
  EXPECT_EQ(second.GetBootVersion(), 1011);
  second.Close();
}

}  // namespace
}  // namespace orvane::sim
