#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "core/device/byte_sum.h"
#include "core/update/scramble.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"
#include "sim/virtual_plug.h"
#include "test_files.h"

namespace orvane::sim {
namespace {

using Page = std::array<uint8_t, kPageSize>;

struct Rig {
  std::shared_ptr<CVirtualDevice> device;
  CHidCmd link;
  explicit Rig(VirtualDeviceConfig config = {})
      : device(std::make_shared<CVirtualDevice>(config)),
        link(std::make_unique<CVirtualHidIO>(device)) {
    EXPECT_TRUE(link.Open(nullptr));
  }
  // One page write the way the update job sends section data.
  int Write(uint8_t area, uint32_t first, const std::vector<uint8_t>& data, uint32_t lengthWord,
            uint32_t checksum) {
    const uint32_t pages = uint32_t(data.size() / kPageSize);
    if (!link.SendCommand(HID_CMD_WRITE_PAGES, first, pages, lengthWord, area, checksum)) return -1;
    return link.WritePages(pages, data);
  }
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + seed);
  return v;
}

TEST(VirtualDevice, AnswersTheQueries) {
  Rig rig({.bootVersion = 1011, .capacity = 0x100000});
  EXPECT_EQ(rig.link.GetBootVersion(), 1011);
  EXPECT_EQ(rig.link.GetCapacity(), 0x100000);
  EXPECT_EQ(rig.link.Finish(), 1);
  EXPECT_EQ(rig.device->GetStats().finishes, 1u);
  // Older boot loaders know neither the capacity query nor the close command.
  Rig old({.bootVersion = 1009, .capacity = 0x100000});
  EXPECT_EQ(old.link.GetBootVersion(), 1009);
  EXPECT_EQ(old.link.GetCapacity(), -2);
  ASSERT_TRUE(old.link.SendCommand(HID_CMD_CLOSE, 0, 0, 0, 0, 0));
  EXPECT_FALSE(old.link.ReadResponse(nullptr));
}

TEST(VirtualDevice, StoresPagesWhoseSumMatches) {
  Rig rig;
  const auto plain = Pattern(2 * kPageSize, 1);
  EXPECT_EQ(rig.Write(0, 0x110, plain, 0, ByteSum(plain)), 512);
  const auto scrambled = Pattern(3 * kPageSize, 9);
  const uint32_t length = 3 * kPageSize - 100;  // unpadded length of a section
  EXPECT_EQ(rig.Write(1, 0x90, scrambled, length, ScrambledSum(scrambled.data(), length, scrambled.size())),
            768);
  // A zero checksum word announces no sum (record pages).
  const auto record = Pattern(kPageSize, 3);
  EXPECT_EQ(rig.Write(0, 0x70, record, 0, 0), 256);

  Page page{};
  EXPECT_EQ(rig.link.ReadPage(0, 0x111, page), 256);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), plain.begin() + kPageSize));
  EXPECT_EQ(rig.link.ReadPage(1, 0x92, page), 256);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), scrambled.begin() + 2 * kPageSize));
  EXPECT_EQ(rig.device->ReadPageDirect(0, 0x70), record);
}

TEST(VirtualDevice, RefusesWhatTheFirmwareRefuses) {
  Rig rig({.bootVersion = 1011, .capacity = 0x10000});  // 256 pages, 16 sectors
  const auto data = Pattern(kPageSize, 5);
  const auto before = rig.device->ReadPageDirect(0, 3);
  struct Case {
    const char* name;
    uint8_t area;
    uint32_t page;
    uint32_t lengthWord;
    uint32_t checksum;
  } cases[] = {
      {"plain sum off by one", 0, 3, 0, ByteSum(data) + 1},
      {"scrambled sum announced as plain", 0, 3, 0, ScrambledSum(data.data(), 256, 256)},
      {"plain sum announced as scrambled", 0, 3, 256, ByteSum(data)},
      {"length word past the pages", 0, 3, 257, ScrambledSum(data.data(), 256, 256)},
      {"page past the capacity", 0, 256, 0, ByteSum(data)},
      {"area 2", 2, 3, 0, ByteSum(data)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.Write(c.area, c.page, data, c.lengthWord, c.checksum), -2) << c.name;
    EXPECT_EQ(rig.device->ReadPageDirect(0, 3), before) << c.name;
  }
  // The link stays in step after every refusal.
  EXPECT_EQ(rig.Write(0, 3, data, 0, ByteSum(data)), 256);

  Page page{};
  EXPECT_EQ(rig.link.ReadPage(0, 256, page), -2);
  ASSERT_TRUE(rig.link.SendCommand(HID_CMD_ERASE_SECTORS, 15, 2, 0, 0, 0));
  EXPECT_FALSE(rig.link.ReadResponse(nullptr));
  ASSERT_TRUE(rig.link.SendCommand(0xE0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(rig.link.ReadResponse(nullptr));
  // Queries must carry their fixed words.
  ASSERT_TRUE(rig.link.SendCommand(HID_CMD_FINISH, kHidMarkerWord, 0, 0, 0, 0));
  EXPECT_FALSE(rig.link.ReadResponse(nullptr));
  EXPECT_EQ(rig.device->GetStats().finishes, 0u);
}

TEST(VirtualDevice, RejectsMalformedPackets) {
  auto device = std::make_shared<CVirtualDevice>();
  CVirtualHidIO io(device);
  ASSERT_TRUE(io.OpenPath(CVirtualHidIO::kPath));
  const HidCommandPacket good = HidCommandPacket::Make(HID_CMD_GET_BOOT_VERSION, kHidMarkerWord, kHidQueryWord, 0, 0, 0);
  for (int field : {1, 19, 23}) {  // length, magic, checksum
    auto bytes = good.Store();
    bytes[field] ^= 0x01;
    Report r{};
    std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
    ASSERT_TRUE(io.WriteReport(r, nullptr));
    Report reply{};
    ASSERT_TRUE(io.ReadReport(reply, nullptr));
    HidCommandPacket::Bytes rb;
    std::copy_n(reply.begin() + 1, rb.size(), rb.begin());
    const HidCommandPacket p = HidCommandPacket::Load(rb);
    EXPECT_TRUE(p.IsWellFormed());
    EXPECT_EQ(p.Param0, kStatusBadPacket) << field;
  }
}

TEST(VirtualDevice, EraseSetsSectorsToFF) {
  Rig rig;
  const auto data = Pattern(16 * kPageSize, 2);
  ASSERT_EQ(rig.Write(0, 22 * 16, data, 0, ByteSum(data)), int(data.size()));
  ASSERT_TRUE(rig.link.SendCommand(HID_CMD_ERASE_SECTORS, 22, 1, 0, 0, 0));
  EXPECT_TRUE(rig.link.ReadResponse(nullptr));
  EXPECT_EQ(rig.device->ReadPageDirect(0, 22 * 16 + 15), std::vector<uint8_t>(kPageSize, 0xFF));
}

TEST(VirtualDevice, OldBootLoaderSendsNoReplyAfterPageWrites) {
  Rig rig({.bootVersion = 1007, .capacity = kDefaultCapacity});
  const auto data = Pattern(kPageSize, 4);
  EXPECT_EQ(rig.Write(0, 0x110, data, 0, ByteSum(data)), -2);
  EXPECT_EQ(rig.device->ReadPageDirect(0, 0x110), data);
  EXPECT_EQ(rig.link.GetBootVersion(), 1007);  // still in step
}

TEST(VirtualDevice, InjectedFaults) {
  Page page{};
  const auto data = Pattern(kPageSize, 6);
  {
    Rig rig;
    rig.device->AddFault({FaultKind::DropReply, 1});
    EXPECT_EQ(rig.link.GetBootVersion(), -2);
    rig.device->AddFault({FaultKind::CorruptReply, 1});
    EXPECT_EQ(rig.link.GetBootVersion(), -2);
    rig.device->AddFault({FaultKind::FailCommand, 1});
    EXPECT_EQ(rig.Write(0, 0x110, data, 0, ByteSum(data)), -2);
    EXPECT_NE(rig.device->ReadPageDirect(0, 0x110), data);  // not carried out
    EXPECT_EQ(rig.link.GetBootVersion(), 1011);
  }
  {
    Rig rig;
    rig.device->AddFault({FaultKind::TimeoutReport, 4});  // command, two data reports, then this
    EXPECT_EQ(rig.link.ReadPage(0, 0, page), 128);
  }
  {
    Rig rig;
    rig.device->AddFault({FaultKind::Disconnect, 3});
    EXPECT_EQ(rig.Write(0, 0x110, data, 0, ByteSum(data)), 64);
    EXPECT_EQ(rig.link.GetBootVersion(), -1);  // the handle is dead
    rig.device->Plug();
    EXPECT_EQ(rig.link.GetBootVersion(), -1);  // even after replugging, until reopened
    rig.link.Close();
    ASSERT_TRUE(rig.link.Open(nullptr));
    EXPECT_EQ(rig.link.GetBootVersion(), 1011);
  }
}

TEST(VirtualDevice, HostAndDeviceFallBackIntoStepAfterALostReport) {
  Rig rig({.bootVersion = 1011, .capacity = 0x100000});
  // The reply of the boot-version query is still waiting when the read gives
  // up; the next query must get its own answer, not that one.
  rig.device->AddFault({FaultKind::TimeoutReport, 2});
  EXPECT_EQ(rig.link.GetBootVersion(), -2);
  EXPECT_EQ(rig.link.GetCapacity(), 0x100000);
  // A data report lost in the middle of a page write: the next command ends
  // that write unstored, and the device answers it.
  const auto data = Pattern(2 * kPageSize, 9);
  rig.device->AddFault({FaultKind::TimeoutReport, 4});
  EXPECT_EQ(rig.Write(0, 0x110, data, 0, ByteSum(data)), 128);
  EXPECT_EQ(rig.link.GetBootVersion(), 1011);
  EXPECT_EQ(rig.device->GetStats().abandonedWrites, 1u);
  EXPECT_NE(rig.device->ReadPageDirect(0, 0x110), std::vector<uint8_t>(data.begin(), data.begin() + 256));
}

TEST(VirtualDevice, UnpluggedDeviceIsNotFound) {
  Rig rig;
  rig.link.Close();
  rig.device->Unplug();
  EXPECT_FALSE(rig.link.Open(nullptr));
  EXPECT_EQ(rig.link.LastOpenError(), OpenError::NotFound);
}

// A folder of its own per test, removed afterwards.
struct ImageDir {
  std::string dir;
  std::string image;
  explicit ImageDir(const std::string& name)
      : dir(testing::TempDir() + "orvane-" + name + "-" + std::to_string(::getpid())), image(dir + "/dev.img") {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~ImageDir() { std::filesystem::remove_all(dir); }
  std::unique_ptr<CVirtualDevice> Open(std::string* error = nullptr) const {
    std::string e;
    auto device = CVirtualDevice::OpenImage(image, error ? error : &e, [] {
      return MakeFactoryDevice({.bootVersion = 1010, .capacity = 0x20000});
    });
    return device;
  }
  // Bytes of a page as the file holds them, read past the device.
  std::string FilePage(uint8_t area, uint32_t page) const {
    return test::ReadWholeFile(image).substr(64 + size_t(area) * 0x20000 + size_t(page) * kPageSize, kPageSize);
  }
};

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(VirtualDevice, ImageKeepsMemoryAcrossRuns) {
  ImageDir d("image");
  const auto data = Pattern(kPageSize, 8);
  {
    auto device = d.Open();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->ImagePath(), d.image);
    device->WritePageDirect(1, 0x1F, data);
  }
  std::string error;
  auto loaded = CVirtualDevice::OpenImage(d.image, &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->Config().bootVersion, 1010u);
  EXPECT_EQ(loaded->Config().capacity, 0x20000u);
  EXPECT_EQ(loaded->ReadPageDirect(1, 0x1F), data);
  EXPECT_EQ(loaded->ReadPageDirect(0, kSettingsPage), MakeFactoryDevice()->ReadPageDirect(0, kSettingsPage));
  loaded.reset();

  // A truncated or foreign file, a link or a fifo is refused with a reason,
  // and nothing is created in its place.
  std::filesystem::resize_file(d.image, 1000);
  EXPECT_FALSE(CVirtualDevice::OpenImage(d.image, &error));
  EXPECT_NE(error.find("size"), std::string::npos);
  test::WriteWholeFile(d.image, "hello");
  EXPECT_FALSE(d.Open(&error));
  EXPECT_NE(error.find("not a virtual device image"), std::string::npos);
  EXPECT_EQ(test::ReadWholeFile(d.image), "hello");
  const std::string fifo = d.dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(CVirtualDevice::OpenImage(fifo, &error));
  std::remove(d.image.c_str());
  EXPECT_FALSE(CVirtualDevice::OpenImage(d.image, &error));
  EXPECT_FALSE(test::Exists(d.image));
}

TEST(VirtualDevice, ImageHoldsEveryPageAtOnce) {
  ImageDir d("flash");
  std::shared_ptr<CVirtualDevice> device = d.Open();
  ASSERT_TRUE(device);
  CHidCmd link(std::make_unique<CVirtualHidIO>(device));
  ASSERT_TRUE(link.Open(nullptr));
  const auto data = Pattern(2 * kPageSize, 5);
  ASSERT_TRUE(link.SendCommand(HID_CMD_WRITE_PAGES, 0x40, 2, 0, 1, ByteSum(data)));
  ASSERT_EQ(link.WritePages(2, data), 512);
  // In the file while the device is still in use, with nothing saved.
  EXPECT_EQ(d.FilePage(1, 0x41), Text({data.begin() + kPageSize, data.end()}));
  ASSERT_TRUE(link.SendCommand(HID_CMD_ERASE_SECTORS, 4, 1, 0, 1, 0));
  ASSERT_TRUE(link.ReadResponse(nullptr));
  EXPECT_EQ(d.FilePage(1, 0x41), std::string(kPageSize, '\xFF'));
  // A page write cut short stores nothing, in the file as in the device.
  device->AddFault({FaultKind::TimeoutReport, 4});  // the command, two data reports, then this
  ASSERT_TRUE(link.SendCommand(HID_CMD_WRITE_PAGES, 0x40, 2, 0, 1, ByteSum(data)));
  EXPECT_EQ(link.WritePages(2, data), 128);
  EXPECT_EQ(d.FilePage(1, 0x40), std::string(kPageSize, '\xFF'));
}

TEST(VirtualDevice, KilledHostLeavesWhatTheDeviceTook) {
  ImageDir d("kill");
  const auto data = Pattern(kPageSize, 3);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::shared_ptr<CVirtualDevice> device = d.Open();
    if (!device) ::_exit(1);
    CHidCmd link(std::make_unique<CVirtualHidIO>(device));
    if (!link.Open(nullptr)) ::_exit(1);
    // One page (command, four data reports, the reply), then dies as the
    // second write's third data report starts.
    device->AddFault({FaultKind::KillHost, 6 + 3});
    link.SendCommand(HID_CMD_WRITE_PAGES, 0x10, 1, 0, 0, ByteSum(data));
    link.WritePages(1, data);
    link.SendCommand(HID_CMD_WRITE_PAGES, 0x11, 1, 0, 0, ByteSum(data));
    link.WritePages(1, data);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  auto device = d.Open();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->ReadPageDirect(0, 0x10), data);
  EXPECT_EQ(device->ReadPageDirect(0, 0x11), std::vector<uint8_t>(kPageSize, 0xFF));
  // The dead host's lock went with it.
  CHidCmd link(std::make_unique<CVirtualHidIO>(std::move(device)));
  EXPECT_TRUE(link.Open(nullptr));
}

TEST(VirtualDevice, OneLinkAtATimePerImage) {
  ImageDir d("lock");
  std::shared_ptr<CVirtualDevice> a = d.Open(), b = d.Open();
  ASSERT_TRUE(a && b);
  CHidCmd first(std::make_unique<CVirtualHidIO>(a)), second(std::make_unique<CVirtualHidIO>(b));
  ASSERT_TRUE(first.Open(nullptr));
  EXPECT_FALSE(second.Open(nullptr));
  EXPECT_EQ(second.LastOpenError(), OpenError::Busy);
  EXPECT_EQ(second.LastOpenHolder().pid, ::getpid());
  EXPECT_FALSE(second.OpenPath(CVirtualHidIO::kPath, nullptr));
  EXPECT_EQ(second.LastOpenError(), OpenError::Busy);
  // Both map the same memory: what one link writes, the other device holds.
  const auto data = Pattern(kPageSize, 7);
  ASSERT_TRUE(first.SendCommand(HID_CMD_WRITE_PAGES, 0x20, 1, 0, 1, ByteSum(data)));
  ASSERT_EQ(first.WritePages(1, data), 256);
  EXPECT_EQ(b->ReadPageDirect(1, 0x20), data);
  first.Close();
  ASSERT_TRUE(second.Open(nullptr));
  EXPECT_EQ(second.GetBootVersion(), 1010);
  EXPECT_FALSE(first.Open(nullptr));
  EXPECT_EQ(first.LastOpenError(), OpenError::Busy);
  // A device of its own memory has no image to lock.
  auto own = std::make_shared<CVirtualDevice>();
  CHidCmd x(std::make_unique<CVirtualHidIO>(own)), y(std::make_unique<CVirtualHidIO>(own));
  EXPECT_TRUE(x.Open(nullptr));
  EXPECT_TRUE(y.Open(nullptr));
}

TEST(VirtualDevice, UnpluggedFromAnotherProcessCutsTheLink) {
  ImageDir d("plug");
  std::shared_ptr<CVirtualDevice> device = d.Open();
  ASSERT_TRUE(device);
  CHidCmd link(std::make_unique<CVirtualHidIO>(device));
  ASSERT_TRUE(link.Open(nullptr));
  EXPECT_EQ(link.GetBootVersion(), 1010);
  std::string error;
  ASSERT_TRUE(SetImagePlugged(d.image, false, &error)) << error;
  std::this_thread::sleep_for(CVirtualDevice::kPlugLookPeriod * 2);
  EXPECT_LT(link.GetBootVersion(), 0);
  EXPECT_FALSE(device->IsPlugged());
  link.Close();
  EXPECT_FALSE(link.Open(nullptr));
  EXPECT_EQ(link.LastOpenError(), OpenError::NotFound);
}

TEST(VirtualDevice, NewImageNeverWritesThroughALink) {
  ImageDir d("links");
  const std::string victim = d.dir + "/victim";
  test::WriteWholeFile(victim, "precious");
  // Links planted where the image or its old temporary name would go.
  ASSERT_EQ(::symlink(victim.c_str(), (d.image + ".tmp").c_str()), 0);
  auto device = d.Open();
  ASSERT_TRUE(device);
  EXPECT_EQ(test::ReadWholeFile(victim), "precious");
  device.reset();
  std::remove(d.image.c_str());
  ASSERT_EQ(::symlink(victim.c_str(), d.image.c_str()), 0);
  std::string error;
  EXPECT_FALSE(d.Open(&error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;
  EXPECT_EQ(test::ReadWholeFile(victim), "precious");
  // An image that is there already is never replaced.
  bool exists = false;
  EXPECT_FALSE(MakeFactoryDevice()->CreateImage(d.image, &error, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(test::ReadWholeFile(victim), "precious");
  // No temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.dir)) ++entries;
  EXPECT_EQ(entries, 3u);  // victim, the two links
}

TEST(VirtualDevice, FaultsFromText) {
  std::vector<Fault> faults;
  std::string error;
  ASSERT_TRUE(ParseFaults("kill-host@120,drop-reply@3,timeout@7,disconnect@9,corrupt-reply@1,fail-command@2",
                          faults, &error))
      << error;
  ASSERT_EQ(faults.size(), 6u);
  EXPECT_EQ(faults[0].kind, FaultKind::KillHost);
  EXPECT_EQ(faults[0].n, 120u);
  EXPECT_EQ(faults[2].kind, FaultKind::TimeoutReport);
  for (const char* bad : {"kill-host", "kill-host@", "kill-host@0", "kill-host@-1", "kill-host@1x", "kill-host@+5", "kill-host@ 5",
                          "explode@3", "kill-host@1,", "@5", "kill-host@99999999999999999999999"}) {
    std::vector<Fault> none;
    EXPECT_FALSE(ParseFaults(bad, none, &error)) << bad;
    EXPECT_TRUE(none.empty()) << bad;
  }
}

}  // namespace
}  // namespace orvane::sim
