// The eject of Windows: removable volumes, the disk under each (its one
// extent), the disk's vendor identification in its storage descriptor; a
// volume of the device's disk is locked, dismounted and ejected.
#include "core/device/eject_win.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/util/bytes.h"
#include "core/util/win_text.h"

namespace orvane {

namespace {

// The descriptor is queried into this many bytes; a vendor offset at or beyond the bytes returned
// yields an empty vendor.
constexpr size_t kDescriptorBuffer = 1024;
// Byte position of the 32-bit little-endian vendor offset within the descriptor.
constexpr size_t kVendorOffsetField = 12;  // STORAGE_DEVICE_DESCRIPTOR::VendorIdOffset

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::wstring VolumePath(wchar_t letter) { return std::wstring(L"\\\\.\\") + letter + L":"; }

// Owns one handle and closes it when it goes out of scope; both null and INVALID_HANDLE_VALUE
// count as no handle, so failed opens are never closed.
class CHandle {
 public:
  explicit CHandle(HANDLE h) : m_h(h) {}
  ~CHandle() {
    if (Valid()) ::CloseHandle(m_h);
  }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  bool Valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
  HANDLE Get() const { return m_h; }

 private:
  HANDLE m_h;
};

class CSystemVolumeProbe final : public win::IVolumeProbe {
 public:
  unsigned DriveType(wchar_t letter) override {
    // GetDriveTypeW expects a root directory path with a trailing backslash, e.g. "E:\".
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root);
  }

  std::optional<uint32_t> DiskNumber(wchar_t letter) override {
    CHandle volume(::CreateFileW(VolumePath(letter).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume.Valid()) return std::nullopt;
    // Room for exactly one extent: a volume over several disks is not the device's.
    VOLUME_DISK_EXTENTS extents{};
    DWORD n = 0;
    if (!::DeviceIoControl(volume.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                           sizeof extents, &n, nullptr) ||
        extents.NumberOfDiskExtents != 1)
      return std::nullopt;
    return extents.Extents[0].DiskNumber;
  }

  std::optional<std::vector<uint8_t>> Descriptor(uint32_t disk) override {
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(disk);
    // No access rights: a query needs none, and nothing is read from the disk.
    CHandle handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    if (!handle.Valid()) return std::nullopt;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<uint8_t> buffer(kDescriptorBuffer, 0);
    DWORD n = 0;
    if (!::DeviceIoControl(handle.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                           DWORD(buffer.size()), &n, nullptr))
      return std::nullopt;
    // n is the number of bytes the query wrote; shrinking to it means the offset check in
    // DecodeDescriptorString only accepts bytes that were actually returned.
    buffer.resize(std::min<size_t>(n, buffer.size()));
    return buffer;
  }
};

}  // namespace

namespace win {

std::vector<EjectCandidate> ScanVolumes(IVolumeProbe& probe, const EjectAction& eject) {
  std::vector<EjectCandidate> chosen;
  // Letters run from z down to c, so candidates come in that order and a and b are never scanned.
  for (wchar_t letter = L'z'; letter >= L'c'; --letter) {
    if (probe.DriveType(letter) != DRIVE_REMOVABLE) continue;
    const std::optional<uint32_t> disk = probe.DiskNumber(letter);
    if (!disk) continue;
    const std::optional<std::vector<uint8_t>> descriptor = probe.Descriptor(*disk);
    if (!descriptor) continue;
    // A descriptor too short to hold the vendor offset field is skipped.
    const std::optional<uint32_t> vendorOffset = TryLoadLE32(*descriptor, kVendorOffsetField);
    if (!vendorOffset) continue;
    // A vendor offset of 0 decodes to an empty text and so never matches.
    const std::string vendor = DecodeDescriptorString(*descriptor, int64_t(*vendorOffset));
    if (!EqualsIgnoringCase(vendor, kDeviceDiskVendor)) continue;
    EjectCandidate c;
    // E.g. letter L'e' with disk 2 gives name "E:", devNode "\\.\E:" and devNumbers "2".
    c.disk.name = std::string(1, char(std::toupper(int(letter)))) + ":";
    c.disk.devNode = "\\\\.\\" + c.disk.name;
    c.disk.devNumbers = std::to_string(*disk);
    c.vendor = vendor;
    if (eject) eject(c);
    chosen.push_back(std::move(c));
  }
  return chosen;
}

IVolumeProbe& SystemVolumeProbe() {
  // One probe is built on first use and shared by every later call.
  static CSystemVolumeProbe probe;
  return probe;
}

}  // namespace win

// The sysfs root is not used here; the drive letters are scanned instead.
std::vector<EjectCandidate> EjectDeviceVolume(const std::string& /*sysfsRoot*/, const EjectAction& eject) {
  return win::ScanVolumes(win::SystemVolumeProbe(), eject);
}

bool EjectDiskSystem(const EjectCandidate& disk, std::string* how, std::string* error) {
  // Every failing step below returns through this, which adds the text of the last Windows error
  // to the message.
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + SystemErrorText(::GetLastError());
    return false;
  };
  // Read and write access: locking and dismounting need both.
  CHandle volume(::CreateFileW(Widen(disk.disk.devNode).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!volume.Valid()) return fail("cannot open " + disk.disk.name);
  DWORD n = 0;
  // A volume with files open is left alone: ejecting it could lose their data.
  if (!::DeviceIoControl(volume.Get(), FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr))
    return fail(disk.disk.name + " is in use and was not ejected");
  // The volume stays locked through this handle until it closes, so no other process can reopen it
  // between the dismount and the eject.
  if (!::DeviceIoControl(volume.Get(), FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr))
    return fail("cannot dismount " + disk.disk.name);
  PREVENT_MEDIA_REMOVAL allow{};
  allow.PreventMediaRemoval = FALSE;
  ::DeviceIoControl(volume.Get(), IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow, nullptr, 0, &n, nullptr);
  if (!::DeviceIoControl(volume.Get(), IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &n, nullptr))
    return fail("cannot eject " + disk.disk.name);
  if (how) *how = "locked, dismounted and ejected";
  return true;
}

}  // namespace orvane
