// The virtual device's image against what only Linux makes easy to set up:
// a killed host process, fifos and symbolic links.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/device/byte_sum.h"
#include "job_rig.h"
#include "sim/image_rig.h"
#include "sim/virtual_device.h"
#include "sim/virtual_image.h"
#include "sim/virtual_hid_io.h"
#include "test_files.h"

namespace orvane::sim {
namespace {

using namespace test_rig;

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

// Another process cuts the image short while a host has the device: an
// access past the file's new end fails as a pulled device does, for good, and
// this process lives on (a mapped page past the end would have ended it).
TEST(VirtualDevice, ImageCutShortUnplugsTheDeviceNotTheProcess) {
  constexpr uint32_t kCapacity = 0x20000;  // ImageDir's
  const auto data = Pattern(kPageSize, 9);
  struct Case {
    const char* name;
    off_t cutTo;
    std::function<bool(CHidCmd&)> access;  // true when it went through
  };
  const auto read = [](CHidCmd& link) {
    std::array<uint8_t, kPageSize> page{};
    return link.ReadPage(1, 0x10, page) == int(kPageSize);
  };
  const auto write = [&](CHidCmd& link) {
    return link.SendCommand(HID_CMD_WRITE_PAGES, 0x10, 1, 0, 1, ByteSum(data)) &&
           link.WritePages(1, data) == int(kPageSize);
  };
  const auto erase = [](CHidCmd& link) {
    return link.SendCommand(HID_CMD_ERASE_SECTORS, 1, 1, 0, 1, 0) && link.ReadResponse(nullptr);
  };
  const Case cases[] = {
      {"read, emptied", 0, read},
      {"read, area 1 gone", off_t(kImageHeaderSize + kCapacity), read},
      {"write, header left", off_t(kImageHeaderSize), write},
      {"write, area 1 gone", off_t(kImageHeaderSize + kCapacity), write},
      {"erase, emptied", 0, erase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDir d("cut");
    std::shared_ptr<CVirtualDevice> device = d.Open();
    ASSERT_TRUE(device);
    CHidCmd link(std::make_unique<CVirtualHidIO>(device));
    ASSERT_TRUE(link.Open(nullptr));
    ASSERT_TRUE(c.access(link));
    ASSERT_EQ(::truncate(d.image.c_str(), c.cutTo), 0);
    EXPECT_FALSE(c.access(link));
    EXPECT_FALSE(device->IsPlugged());
    device->Plug();  // nothing to plug in any more
    EXPECT_FALSE(device->IsPlugged());
    EXPECT_TRUE(device->ReadPageDirect(1, 0x10).empty());
    device->WritePageDirect(1, 0x10, data);
    EXPECT_EQ(std::filesystem::file_size(d.image), uint64_t(c.cutTo));  // never grown again
  }
}

// The same during an update: the job ends with a verdict.
TEST(VirtualDevice, ImageCutShortDuringAJobFailsTheJob) {
  struct CuttingObserver : test::RecordingObserver {
    std::string image;
    void OnWritingStarted(const JobFileInfo&) override { EXPECT_EQ(::truncate(image.c_str(), 4096), 0); }
  };
  ImageDir d("cutjob");
  std::string error;
  std::shared_ptr<CVirtualDevice> device =
      CVirtualDevice::OpenImage(d.image, &error, [] { return MakeFactoryDevice(); });
  ASSERT_TRUE(device) << error;
  test::JobRig rig(device);
  ASSERT_TRUE(rig.Connect());
  rig.WriteFile(SampleUpdateContents(test::SmallSizes(), test::BuildBrandBytes()));
  CuttingObserver observer;
  observer.image = d.image;
  CUpdateJob job(rig.session, observer);
  job.m_strLocalFile = rig.path;
  const JobResult result = job.RunUpdate();
  EXPECT_EQ(result.outcome, JobOutcome::Failed);
  EXPECT_EQ(result.verdict, kVerdictFailed);
  EXPECT_TRUE(result.wroteToDevice);
}

}  // namespace
}  // namespace orvane::sim
