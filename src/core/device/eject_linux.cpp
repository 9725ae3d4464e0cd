// The eject scan of Linux: the disks of a sysfs tree.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "core/device/eject.h"
#include "core/device/sysfs.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only trailing whitespace is removed, e.g. "8:17\n" becomes "8:17".
std::string Stripped(std::string s) {
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Whether the device behind `deviceLink` has a USB device among its parents.
bool OnUsbBus(const fs::path& deviceLink, const fs::path& root) {
  // Both paths are made canonical, so the device link resolves to its real directory and the
  // prefix test compares resolved components.
  std::error_code ec;
  const fs::path rootDir = fs::canonical(root, ec);
  if (ec) return false;
  fs::path p = fs::canonical(deviceLink, ec);
  if (ec) return false;
  // Stay inside the tree we were given.
  if (std::mismatch(rootDir.begin(), rootDir.end(), p.begin(), p.end()).first != rootDir.end())
    return false;
  // Walks up one directory at a time, at most 64 levels, stopping at the tree's root; any ancestor
  // whose subsystem link ends in "usb" makes the disk count as USB.
  for (int depth = 0; depth < 64 && p != rootDir && p.has_relative_path(); ++depth) {
    const fs::path subsystem = fs::read_symlink(p / "subsystem", ec);
    if (!ec && subsystem.filename() == "usb") return true;
    // At the file system root parent_path returns the path itself, so without this the walk would
    // repeat on the same directory.
    if (p.parent_path() == p) break;
    p = p.parent_path();
  }
  return false;
}

BlockNode NodeOf(const fs::path& dir) {
  BlockNode node;
  node.name = dir.filename().string();
  node.devNode = DevNodeOf(dir);
  // Without a dev attribute devNumbers stays empty, and MountPointsOf then finds no mount points
  // for the node.
  if (auto dev = ReadSysfsAttribute(dir / "dev")) node.devNumbers = Stripped(*dev);
  return node;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Lengths are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<EjectCandidate> EjectDeviceVolume(const std::string& sysfsRoot, const EjectAction& eject) {
  std::vector<EjectCandidate> chosen;
  const fs::path root(sysfsRoot);
  std::error_code ec;
  std::vector<fs::path> disks;
  // An unreadable block directory gives no disks, and an error partway through keeps what was
  // listed so far; the sort makes the order independent of directory order.
  for (fs::directory_iterator it(root / "block", ec), end; !ec && it != end; it.increment(ec))
    disks.push_back(it->path());
  std::sort(disks.begin(), disks.end());

  for (const fs::path& disk : disks) {
    if (!fs::is_directory(disk, ec)) continue;
    // The INQUIRY vendor field: 8 characters, space-padded.
    const std::optional<std::string> vendor = ReadSysfsAttribute(disk / "device" / "vendor");
    if (!vendor) continue;
    // Space padding is removed by the decoding, e.g. "vorthel " decodes to "vorthel".
    const std::string decoded = DecodeDescriptorText(*vendor);
    if (!EqualsIgnoringCase(decoded, kDeviceDiskVendor)) continue;
    // The removable flag is 0 on many USB enclosures; a disk on a USB bus is
    // hot-pluggable whatever it says.
    if (!OnUsbBus(disk / "device", root)) continue;

    EjectCandidate c;
    c.disk = NodeOf(disk);
    c.vendor = decoded;
    std::vector<fs::path> parts;
    for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      // A partition is a real subdirectory of the disk that holds a "partition" attribute, e.g.
      // block/sdb/sdb1.
      if (it->is_directory(e2) && !it->is_symlink(e2) && fs::exists(it->path() / "partition", e2))
        parts.push_back(it->path());
    }
    std::sort(parts.begin(), parts.end());
    for (const fs::path& part : parts) c.partitions.push_back(NodeOf(part));
    // An empty action still lets the disk be returned as chosen, so callers can list disks without
    // ejecting them.
    if (eject) eject(c);
    chosen.push_back(std::move(c));
  }
  return chosen;
}

std::vector<std::string> MountPointsOf(std::string_view mountinfo, std::string_view devNumbers) {
  std::vector<std::string> points;
  // An empty number would match a line whose third field is empty, so no lines are matched at all.
  if (devNumbers.empty()) return points;
  size_t pos = 0;
  while (pos < mountinfo.size()) {
    size_t end = mountinfo.find('\n', pos);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(pos, end - pos);
    pos = end + 1;
    // id parent major:minor root mount-point ...
    std::string_view fields[5];
    size_t f = 0, i = 0;
    while (f < 5 && i < line.size()) {
      const size_t sp = std::min(line.find(' ', i), line.size());
      fields[f++] = line.substr(i, sp - i);
      i = sp + 1;
    }
    // Lines with fewer than five space-separated fields, such as an empty final line, are skipped.
    if (f < 5 || fields[2] != devNumbers) continue;
    std::string point;
    const std::string_view raw = fields[4];
    for (size_t k = 0; k < raw.size(); ++k) {
      // Undoes the three-digit octal escapes, e.g. "\040" is 0*64+4*8+0 = 32, a space, so
      // "/media/my\040disk" becomes "/media/my disk". The first digit is at most 3, so the value
      // fits a byte, and a backslash without three octal digits after it is kept as it is.
      if (raw[k] == '\\' && k + 3 < raw.size() && raw[k + 1] >= '0' && raw[k + 1] <= '3' &&
          raw[k + 2] >= '0' && raw[k + 2] <= '7' && raw[k + 3] >= '0' && raw[k + 3] <= '7') {
        point.push_back(char((raw[k + 1] - '0') * 64 + (raw[k + 2] - '0') * 8 + (raw[k + 3] - '0')));
        k += 3;
      } else {
        point.push_back(raw[k]);
      }
    }
    points.push_back(std::move(point));
  }
  return points;
}

}  // namespace orvane
