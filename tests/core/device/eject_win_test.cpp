// The Windows eject scan on made-up drives: which volumes would be ejected
// (recorded; Wine cannot eject anything), and what is never opened.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "core/device/eject_win.h"
#include "core/util/bytes.h"

namespace orvane {
namespace {

// A storage descriptor with the vendor text at `offset` (0: none).
std::vector<uint8_t> Descriptor(const std::string& vendor, uint32_t offset = 40) {
  std::vector<uint8_t> d(offset + vendor.size() + 1 + 8, 0);
  TryStoreLE32(d, 12, offset);
  std::copy(vendor.begin(), vendor.end(), d.begin() + offset);
  return d;
}

struct FakeDrive {
  unsigned type = DRIVE_REMOVABLE;
  std::optional<uint32_t> disk;
  std::optional<std::vector<uint8_t>> descriptor;
};

class FakeProbe final : public win::IVolumeProbe {
 public:
  std::map<wchar_t, FakeDrive> drives;
  std::string typesAsked, disksAsked;

  unsigned DriveType(wchar_t letter) override {
    typesAsked += char(letter);
    auto it = drives.find(letter);
    return it == drives.end() ? DRIVE_NO_ROOT_DIR : it->second.type;
  }
  std::optional<uint32_t> DiskNumber(wchar_t letter) override {
    disksAsked += char(letter);
    return drives.at(letter).disk;
  }
  std::optional<std::vector<uint8_t>> Descriptor(uint32_t disk) override {
    for (auto& [letter, d] : drives)
      if (d.disk == disk) return d.descriptor;
    return std::nullopt;
  }
};

TEST(WinEjectScan, OnlyRemovableVolumesOfTheDevicesVendor) {
  FakeProbe probe;
  probe.drives[L'e'] = {DRIVE_REMOVABLE, 1, Descriptor("vorthel ")};
  probe.drives[L'f'] = {DRIVE_FIXED, 2, Descriptor("vorthel ")};  // never opened
  probe.drives[L'g'] = {DRIVE_REMOVABLE, std::nullopt, std::nullopt};  // spans disks, or cannot be asked
  probe.drives[L'h'] = {DRIVE_REMOVABLE, 4, Descriptor("VORTHEL")};
  probe.drives[L'i'] = {DRIVE_REMOVABLE, 5, Descriptor("766f727468656c20")};  // hex pairs
  probe.drives[L'j'] = {DRIVE_REMOVABLE, 6, Descriptor("Kingston")};
  probe.drives[L'k'] = {DRIVE_REMOVABLE, 7, Descriptor("vorthel ", 0)};  // no vendor offset
  probe.drives[L'l'] = {DRIVE_REMOVABLE, 8, Descriptor(std::string("vort\x01" "el"))};
  probe.drives[L'm'] = {DRIVE_REMOVABLE, 9, std::vector<uint8_t>{1, 2, 3}};  // too short for the offset
  probe.drives[L'n'] = {DRIVE_CDROM, 10, Descriptor("vorthel ")};
  probe.drives[L'o'] = {DRIVE_REMOTE, 11, Descriptor("vorthel ")};
  probe.drives[L'p'] = {DRIVE_REMOVABLE, 12, std::nullopt};  // the disk cannot be opened
  std::vector<std::string> ejected;
  const auto chosen = win::ScanVolumes(probe, [&](const EjectCandidate& c) { ejected.push_back(c.disk.name); });
  EXPECT_EQ(ejected, (std::vector<std::string>{"I:", "H:", "E:"}));
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[2].disk.devNode, "\\\\.\\E:");
  EXPECT_EQ(chosen[2].disk.devNumbers, "1");
  EXPECT_EQ(chosen[2].vendor, "vorthel");
  // z down to c, never a or b; only removable drives are opened.
  EXPECT_EQ(probe.typesAsked, "zyxwvutsrqponmlkjihgfedc");
  EXPECT_EQ(probe.disksAsked, "pmlkjihge");
}

TEST(WinEjectScan, TheMachinesEjectRefusesAVolumeItCannotOpen) {
  EjectCandidate c;
  c.disk.name = "Q:";
  c.disk.devNode = "\\\\.\\Q:";
  std::string how, error;
  EXPECT_FALSE(EjectDiskSystem(c, &how, &error));
  EXPECT_NE(error.find("Q:"), std::string::npos) << error;
  EXPECT_TRUE(how.empty());
}

}  // namespace
}  // namespace orvane
