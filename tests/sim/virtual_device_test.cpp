/*
 * Exercises the virtual device through the same HID link the updater uses, and checks its answers
 * against what real boot loaders do: queries, summed page writes, refusals, erases, injected
 * faults and falling back into step. Rig pairs a device shared with the test with a CHidCmd opened
 * over a CVirtualHidIO, so a test can talk through the link and then look at the memory directly
 * with ReadPageDirect, AddFault or GetStats. The image-backed tests use ImageDir's boot version
 * 1010 and capacity 0x20000. They check the file contents, the one-link-per-image lock, the plug
 * flag set from outside, the header and size check, and the text form of faults.
 */
#include <gtest/gtest.h>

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
#include "core/util/bytes.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"
#include "sim/virtual_image.h"
#include "sim/virtual_plug.h"
#include "test_files.h"
#include "sim/image_rig.h"

namespace orvane::sim {
namespace {

using namespace test_rig;

using Page = std::array<uint8_t, kPageSize>;

// Declaration order matters: device is constructed before link, whose initializer hands the device
// to CVirtualHidIO.
struct Rig {
  std::shared_ptr<CVirtualDevice> device;
  CHidCmd link;
  explicit Rig(VirtualDeviceConfig config = {})
      : device(std::make_shared<CVirtualDevice>(config)),
        link(std::make_unique<CVirtualHidIO>(device)) {
    // A failed open is only recorded, so the test goes on and its later link calls fail as well.
    EXPECT_TRUE(link.Open(nullptr));
  }
  // One page write the way the update job sends section data.
  int Write(uint8_t area, uint32_t first, const std::vector<uint8_t>& data, uint32_t lengthWord,
            uint32_t checksum) {
    // Integer division drops any partial trailing page; two pages of 256 bytes give 2.
    const uint32_t pages = uint32_t(data.size() / kPageSize);
    // -1 marks a command that never went out, apart from the -2 that WritePages gives for a
    // refusal.
    if (!link.SendCommand(HID_CMD_WRITE_PAGES, first, pages, lengthWord, area, checksum)) return -1;
    return link.WritePages(pages, data);
  }
};

TEST(VirtualDevice, AnswersTheQueries) {
  Rig rig({.bootVersion = 1011, .capacity = 0x100000});
  EXPECT_EQ(rig.link.GetBootVersion(), 1011);
  EXPECT_EQ(rig.link.GetCapacity(), 0x100000);
  EXPECT_EQ(rig.link.Finish(), 1);
  EXPECT_EQ(rig.device->GetStats().finishes, 1u);
  // Older boot loaders know neither the capacity query nor the close command.
  Rig old({.bootVersion = 1009, .capacity = 0x100000});
  EXPECT_EQ(old.link.GetBootVersion(), 1009);
  // Boot loader 1009 has no capacity query, and the link reports that as -2.
  EXPECT_EQ(old.link.GetCapacity(), -2);
  ASSERT_TRUE(old.link.SendCommand(HID_CMD_CLOSE, 0, 0, 0, 0, 0));
  EXPECT_FALSE(old.link.ReadResponse(nullptr));
}

TEST(VirtualDevice, StoresPagesWhoseSumMatches) {
  Rig rig;
  const auto plain = Pattern(2 * kPageSize, 1);
  // 512 is two pages of 256 bytes, the count WritePages gives back once the device accepts them.
  EXPECT_EQ(rig.Write(0, 0x110, plain, 0, ByteSum(plain)), 512);
  const auto scrambled = Pattern(3 * kPageSize, 9);
  // A nonzero length word marks scrambled section data, so the sum must come from ScrambledSum
  // over the unpadded length, not from ByteSum.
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
  // 0x10000 / 256 gives pages 0 to 255, and 16 pages make a sector.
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
    // Every case must be refused with -2 and leave page 3 as it was.
    EXPECT_EQ(rig.Write(c.area, c.page, data, c.lengthWord, c.checksum), -2) << c.name;
    EXPECT_EQ(rig.device->ReadPageDirect(0, 3), before) << c.name;
  }
  // The link stays in step after every refusal.
  EXPECT_EQ(rig.Write(0, 3, data, 0, ByteSum(data)), 256);

  Page page{};
  // Page 256 is one past the last page, 255.
  EXPECT_EQ(rig.link.ReadPage(0, 256, page), -2);
  // Sectors 15 and 16 run past the last sector, 15, so the whole erase is refused.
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
  // Flipping one bit at byte 1, 19 or 23 of the stored packet must still get a well-formed reply
  // carrying kStatusBadPacket.
  for (int field : {1, 19, 23}) {  // length, magic, checksum
    auto bytes = good.Store();
    bytes[field] ^= 0x01;
    Report r{};
    // The packet starts at byte 1 of the report, and the reply is read back from the same offset.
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
  // Sector 22 starts at page 22 * 16 = 352, and these 16 pages fill it.
  ASSERT_EQ(rig.Write(0, 22 * 16, data, 0, ByteSum(data)), int(data.size()));
  ASSERT_TRUE(rig.link.SendCommand(HID_CMD_ERASE_SECTORS, 22, 1, 0, 0, 0));
  EXPECT_TRUE(rig.link.ReadResponse(nullptr));
  // The last page of the sector must read all 0xFF after the erase.
  EXPECT_EQ(rig.device->ReadPageDirect(0, 22 * 16 + 15), std::vector<uint8_t>(kPageSize, 0xFF));
}

TEST(VirtualDevice, OldBootLoaderSendsNoReplyAfterPageWrites) {
  Rig rig({.bootVersion = 1007, .capacity = kDefaultCapacity});
  const auto data = Pattern(kPageSize, 4);
  // Boot loader 1007 stores the page but sends no reply, so WritePages gives -2 even though the
  // data landed.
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
    // A fault's count is in reports from when it is armed; 1 hits the query's reply.
    EXPECT_EQ(rig.link.GetBootVersion(), -2);
    rig.device->AddFault({FaultKind::CorruptReply, 1});
    EXPECT_EQ(rig.link.GetBootVersion(), -2);
    rig.device->AddFault({FaultKind::FailCommand, 1});
    EXPECT_EQ(rig.Write(0, 0x110, data, 0, ByteSum(data)), -2);
    // FailCommand refuses the write before anything is stored.
    EXPECT_NE(rig.device->ReadPageDirect(0, 0x110), data);  // not carried out
    EXPECT_EQ(rig.link.GetBootVersion(), 1011);
  }
  {
    Rig rig;
    rig.device->AddFault({FaultKind::TimeoutReport, 4});  // command, two data reports, then this
    // Data reports carry 64 bytes, so two of them before the timed-out one give 128.
    EXPECT_EQ(rig.link.ReadPage(0, 0, page), 128);
  }
  {
    Rig rig;
    rig.device->AddFault({FaultKind::Disconnect, 3});
    // Report 1 is the command, report 2 the first data report, and the disconnect at 3 leaves 64
    // bytes written.
    EXPECT_EQ(rig.Write(0, 0x110, data, 0, ByteSum(data)), 64);
    EXPECT_EQ(rig.link.GetBootVersion(), -1);  // the handle is dead
    rig.device->Plug();
    // A dead handle stays dead after Plug; only Close and a new Open bring the link back.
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
  // The query times out, but its reply is still waiting on the device side.
  EXPECT_EQ(rig.link.GetBootVersion(), -2);
  // The stale boot-version reply must be skipped, not taken for the capacity.
  EXPECT_EQ(rig.link.GetCapacity(), 0x100000);
  // A data report lost in the middle of a page write: the next command ends
  // that write unstored, and the device answers it.
  const auto data = Pattern(2 * kPageSize, 9);
  rig.device->AddFault({FaultKind::TimeoutReport, 4});
  // Only the first 128 of the page's 256 bytes arrive, so the page is never completed, and the
  // next command abandons the write.
  EXPECT_EQ(rig.Write(0, 0x110, data, 0, ByteSum(data)), 128);
  EXPECT_EQ(rig.link.GetBootVersion(), 1011);
  EXPECT_EQ(rig.device->GetStats().abandonedWrites, 1u);
  EXPECT_NE(rig.device->ReadPageDirect(0, 0x110), std::vector<uint8_t>(data.begin(), data.begin() + 256));
}

TEST(VirtualDevice, UnpluggedDeviceIsNotFound) {
  Rig rig;
  // The link is closed first so that Open runs against an unplugged device.
  rig.link.Close();
  rig.device->Unplug();
  EXPECT_FALSE(rig.link.Open(nullptr));
  EXPECT_EQ(rig.link.LastOpenError(), OpenError::NotFound);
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
  // Sector 4 covers pages 0x40 to 0x4F, both pages just written.
  ASSERT_TRUE(link.SendCommand(HID_CMD_ERASE_SECTORS, 4, 1, 0, 1, 0));
  ASSERT_TRUE(link.ReadResponse(nullptr));
  EXPECT_EQ(d.FilePage(1, 0x41), std::string(kPageSize, '\xFF'));
  // A page write cut short stores nothing, in the file as in the device.
  device->AddFault({FaultKind::TimeoutReport, 4});  // the command, two data reports, then this
  ASSERT_TRUE(link.SendCommand(HID_CMD_WRITE_PAGES, 0x40, 2, 0, 1, ByteSum(data)));
  EXPECT_EQ(link.WritePages(2, data), 128);
  // Page 0x40 still holds the 0xFF from the erase, not the first half of the cut-short write.
  EXPECT_EQ(d.FilePage(1, 0x40), std::string(kPageSize, '\xFF'));
}

TEST(VirtualDevice, OneLinkAtATimePerImage) {
  ImageDir d("lock");
  // Both devices map the same image, and neither open fails; the lock is taken only when a link
  // opens.
  std::shared_ptr<CVirtualDevice> a = d.Open(), b = d.Open();
  ASSERT_TRUE(a && b);
  CHidCmd first(std::make_unique<CVirtualHidIO>(a)), second(std::make_unique<CVirtualHidIO>(b));
  ASSERT_TRUE(first.Open(nullptr));
  EXPECT_FALSE(second.Open(nullptr));
  EXPECT_EQ(second.LastOpenError(), OpenError::Busy);
  // The holder reported is this very process, because first holds the lock.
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
  // Once second has taken the lock, first is refused in its turn.
  EXPECT_FALSE(first.Open(nullptr));
  EXPECT_EQ(first.LastOpenError(), OpenError::Busy);
  // A device of its own memory has no image to lock.
  auto own = std::make_shared<CVirtualDevice>();
  CHidCmd x(std::make_unique<CVirtualHidIO>(own)), y(std::make_unique<CVirtualHidIO>(own));
  EXPECT_TRUE(x.Open(nullptr));
  // Two links on one device of its own memory both open, since there is no file lock.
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
  // Two look periods give the device time to notice the flag written into the file.
  std::this_thread::sleep_for(CVirtualDevice::kPlugLookPeriod * 2);
  EXPECT_LT(link.GetBootVersion(), 0);
  EXPECT_FALSE(device->IsPlugged());
  link.Close();
  EXPECT_FALSE(link.Open(nullptr));
  EXPECT_EQ(link.LastOpenError(), OpenError::NotFound);
}

// The one check every platform makes of an image before it maps it.
TEST(VirtualDevice, ImageCheckedByHeaderAndSize) {
  const VirtualDeviceConfig good{.bootVersion = 1010, .capacity = 0x20000};
  const uint64_t size = ImageFileSize(good.capacity);
  // Overwrites one little-endian word of a good header at a byte offset; the cases use offsets 0,
  // 8 and 16.
  auto with = [&](size_t at, uint32_t word) {
    auto h = ImageHeader(good);
    StoreLE32At(h.data() + at, word);
    return h;
  };
  struct Case {
    const char* name;
    std::array<uint8_t, kImageHeaderSize> header;
    size_t headerRead;
    uint64_t fileSize;
    const char* refusal;  // null: accepted
  };
  const Case cases[] = {
      {"good", ImageHeader(good), kImageHeaderSize, size, nullptr},
      {"header cut short", ImageHeader(good), kImageHeaderSize - 1, size, "not a virtual device image"},
      {"other magic", with(0, 0x4E41564F), kImageHeaderSize, size, "not a virtual device image"},
      {"other format", with(8, 2), kImageHeaderSize, size, "not a virtual device image"},
      {"one byte short", ImageHeader(good), kImageHeaderSize, size - 1, "bad size"},
      {"one byte long", ImageHeader(good), kImageHeaderSize, size + 1, "bad size"},
      {"no capacity", with(16, 0), kImageHeaderSize, kImageHeaderSize, "bad size"},
      {"capacity not in sectors", with(16, 0x20100), kImageHeaderSize, ImageFileSize(0x20100), "bad size"},
      {"capacity too large", with(16, kMaxCapacity + kSectorSize), kImageHeaderSize,
       ImageFileSize(kMaxCapacity + kSectorSize), "bad size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // Passing fewer than kImageHeaderSize bytes stands for a short read of the file.
    const auto config = CheckImage(std::span(c.header.data(), c.headerRead), c.fileSize, &why);
    if (!c.refusal) {
      ASSERT_TRUE(config) << why;
      EXPECT_EQ(config->bootVersion, good.bootVersion);
      EXPECT_EQ(config->capacity, good.capacity);
    } else {
      EXPECT_FALSE(config);
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
  }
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
  // Faults keep the order of the text, so the third one is the timeout.
  EXPECT_EQ(faults[2].kind, FaultKind::TimeoutReport);
  // Each string must be refused: a count has to be a positive decimal with no sign, space or
  // trailing text and no overflow, a list can't end in a comma, and the kind must be known.
  for (const char* bad : {"kill-host", "kill-host@", "kill-host@0", "kill-host@-1", "kill-host@1x", "kill-host@+5", "kill-host@ 5",
                          "explode@3", "kill-host@1,", "@5", "kill-host@99999999999999999999999"}) {
    std::vector<Fault> none;
    EXPECT_FALSE(ParseFaults(bad, none, &error)) << bad;
    // A refused string must leave the output vector empty.
    EXPECT_TRUE(none.empty()) << bad;
  }
}

}  // namespace
}  // namespace orvane::sim
