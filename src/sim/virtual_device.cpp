/*
 * Models the detector's firmware for the host link: each report the host writes is taken either as
 * a command packet or, during a page write, as streamed data, and replies and read data wait in a
 * queue for HostRead. Most public calls take m_mutex, and the private helpers they reach assume it
 * is held. StartReport counts every report and applies the per-report faults; HandleCommand counts
 * commands, whose faults QueueReply and CommandFault apply. Memory is an owned buffer or a mapped
 * image reached through ImageLoad/ImageStore, where a failed access loses the image and unplugs
 * the device for good. The file also parses fault text and builds factory-fresh devices.
 */
#include "sim/virtual_device.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/device/byte_sum.h"
#include "core/brands.h"
#include "core/settings/device_settings.h"
#include "core/session/info_page.h"
#include "core/update/scramble.h"
#include "core/util/bytes.h"
#include "sim/virtual_image.h"
#include "sim/virtual_plug.h"

namespace orvane::sim {

namespace {

// hidraw keeps at most this many unread input reports; older ones are dropped.
constexpr size_t kMaxQueuedReports = 64;

}  // namespace

CVirtualDevice::CVirtualDevice(VirtualDeviceConfig config) : m_config(config) {
  // A capacity that ValidCapacity refuses is replaced rather than rejected, so callers must read
  // Config() to learn the size actually used.
  if (!ValidCapacity(m_config.capacity)) m_config.capacity = kDefaultCapacity;
  // Both areas sit one after the other and start erased (0xFF).
  m_owned.assign(2 * size_t(m_config.capacity), 0xFF);
  m_memory = m_owned.data();
}

// The areas start after the image's header, so m_memory is offset into the mapping.
CVirtualDevice::CVirtualDevice(VirtualDeviceConfig config, void* mapping, size_t mappingSize, intptr_t imageFile,
                               std::string imagePath, uint64_t imageDev, uint64_t imageIno)
    : m_config(config),
      m_memory(static_cast<uint8_t*>(mapping) + kImageHeaderSize),
      m_mapping(mapping),
      m_mappingSize(mappingSize),
      m_imageFile(imageFile),
      m_imagePath(std::move(imagePath)),
      m_imageDev(imageDev),
      m_imageIno(imageIno) {}

uint64_t CVirtualDevice::Generation() const {
  std::lock_guard lock(m_mutex);
  return m_generation;
}

bool CVirtualDevice::IsPlugged() const {
  std::lock_guard lock(m_mutex);
  return m_plugged;
}

void CVirtualDevice::Plug() {
  std::lock_guard lock(m_mutex);
  // A device whose image was lost stays unplugged whatever the harness asks.
  m_plugged = !m_imageLost;
}

void CVirtualDevice::Unplug() {
  std::lock_guard lock(m_mutex);
  UnplugLocked();
}

// The caller holds m_mutex. An already unplugged device is left alone, so the generation moves
// once per unplug. Queued replies and any half-received page write are dropped with it.
void CVirtualDevice::UnplugLocked() {
  if (!m_plugged) return;
  m_plugged = false;
  ++m_generation;
  m_out.clear();
  m_receive = Receive{};
}

void CVirtualDevice::AddFault(Fault fault) {
  std::lock_guard lock(m_mutex);
  const bool perReport = fault.kind == FaultKind::TimeoutReport || fault.kind == FaultKind::Disconnect ||
                         fault.kind == FaultKind::KillHost;
  // N is made absolute here. With m_reportIndex at 40, "timeout@3" becomes 43, which is the third
  // report after arming, because StartReport increments the index before checking.
  fault.n += perReport ? m_reportIndex : m_stats.commands;
  m_faults.push_back(fault);
}

void CVirtualDevice::ClearFaults() {
  std::lock_guard lock(m_mutex);
  m_faults.clear();
}

void CVirtualDevice::SetLatency(std::chrono::microseconds perReport) {
  std::lock_guard lock(m_mutex);
  m_latency = perReport;
}

std::chrono::microseconds CVirtualDevice::Latency() const {
  std::lock_guard lock(m_mutex);
  return m_latency;
}

// This matches against the current m_reportIndex, so it only means something after StartReport has
// incremented it.
bool CVirtualDevice::ReportFault(FaultKind kind) {
  for (const Fault& f : m_faults)
    if (f.kind == kind && f.n == m_reportIndex) return true;
  return false;
}

bool CVirtualDevice::CommandFault(FaultKind kind, uint64_t commandIndex) const {
  for (const Fault& f : m_faults)
    if (f.kind == kind && f.n == commandIndex) return true;
  return false;
}

void CVirtualDevice::FollowPlugMarker() {
  // The marker is a file another process writes; looking at it on every
  // report would cost a system call per report for nothing.
  const auto now = std::chrono::steady_clock::now();
  // The marker is looked at once per kPlugLookPeriod at most.
  if (now - m_lastPlugLook < kPlugLookPeriod) return;
  m_lastPlugLook = now;
  if (!ImageIsPlugged(m_imagePath)) UnplugLocked();
}

WireResult CVirtualDevice::StartReport() {
  // Only a device living in an image follows the plug marker.
  if (!m_imagePath.empty() && m_plugged) FollowPlugMarker();
  if (!m_plugged) return WireResult::Disconnected;
  ++m_reportIndex;
  // The kill fault is checked before the disconnect and timeout faults, so it wins when several
  // are armed for the same report.
  if (ReportFault(FaultKind::KillHost)) {
    // Nothing of this report reaches the device; the memory holds what the
    // reports before it left there.
    KillThisProcess();
  }
  if (ReportFault(FaultKind::Disconnect)) {
    UnplugLocked();
    return WireResult::Disconnected;
  }
  return ReportFault(FaultKind::TimeoutReport) ? WireResult::Timeout : WireResult::Ok;
}

WireResult CVirtualDevice::HostWrite(const Report& report) {
  std::lock_guard lock(m_mutex);
  // A timed-out write is counted but never reaches the command or data handlers.
  if (const WireResult r = StartReport(); r != WireResult::Ok) return r;  // a timed-out report is lost
  if (m_receive.active)
    HandleData(report);
  else
    HandleCommand(report);
  return WireResult::Ok;
}

WireResult CVirtualDevice::HostRead(Report& report) {
  std::lock_guard lock(m_mutex);
  if (const WireResult r = StartReport(); r != WireResult::Ok) return r;
  // An empty queue still costs a report number, and the read times out as a real device would.
  if (m_out.empty()) return WireResult::Timeout;
  report = m_out.front();
  m_out.pop_front();
  return WireResult::Ok;
}

void CVirtualDevice::HostDiscardInput() {
  std::lock_guard lock(m_mutex);
  m_out.clear();
}

void CVirtualDevice::QueueReport(const Report& report) {
  // Once 64 reports are waiting, the oldest is dropped.
  if (m_out.size() >= kMaxQueuedReports) m_out.pop_front();
  m_out.push_back(report);
}

void CVirtualDevice::QueueReply(uint8_t code, uint32_t status, uint32_t result,
                                uint64_t commandIndex) {
  // A rejected command is counted even when its reply is dropped by a fault.
  if (status != 0) ++m_stats.rejected;
  if (CommandFault(FaultKind::DropReply, commandIndex)) return;
  HidCommandPacket reply;
  reply.Code = code;
  reply.Param0 = status;
  reply.Param1 = result;
  reply.Seal();
  // The checksum is bumped after sealing, so the reply fails the host's check.
  if (CommandFault(FaultKind::CorruptReply, commandIndex)) reply.Checksum += 1;
  Report r{};
  const HidCommandPacket::Bytes bytes = reply.Store();
  // The first byte of the report is left 0 and the packet follows it, the same layout
  // HandleCommand reads.
  std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
  QueueReport(r);
}

// Owned memory is copied without bounds checks, so callers pass ranges inside both areas. An image
// goes through ImageLoad, which can fail, and a lost image fails every access.
bool CVirtualDevice::LoadBytes(size_t at, uint8_t* dest, size_t length) const {
  if (m_imagePath.empty()) {
    std::memcpy(dest, m_memory + at, length);
    return true;
  }
  return !m_imageLost && ImageLoad(at, dest, length);
}

bool CVirtualDevice::StoreBytes(size_t at, const uint8_t* src, size_t length) {
  if (m_imagePath.empty()) {
    std::memcpy(m_memory + at, src, length);
    return true;
  }
  return !m_imageLost && ImageStore(at, src, length);
}

bool CVirtualDevice::FillBytes(size_t at, uint8_t value, size_t length) {
  if (m_imagePath.empty()) {
    std::fill_n(m_memory + at, length, value);
    return true;
  }
  // An image is filled in 16 KiB pieces through StoreBytes, so every piece takes the path that can
  // fail, and the fill stops at the first failure.
  std::array<uint8_t, 0x4000> chunk;
  chunk.fill(value);
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(chunk.size(), length - done);
    if (!StoreBytes(at + done, chunk.data(), n)) return false;
    done += n;
  }
  return true;
}

void CVirtualDevice::LoseImage() {
  // As a device whose flash is gone: it drops off the bus and stays off.
  m_imageLost = true;
  UnplugLocked();
}

void CVirtualDevice::HandleCommand(const Report& report) {
  HidCommandPacket::Bytes bytes;
  std::copy_n(report.begin() + 1, bytes.size(), bytes.begin());
  const HidCommandPacket cmd = HidCommandPacket::Load(bytes);
  // The index is counted before any check, so malformed packets use up command numbers too.
  const uint64_t index = ++m_stats.commands;
  // The log stops growing after 4096 entries.
  if (m_commandLog.size() < 4096) m_commandLog.push_back({cmd.Code, m_reportIndex});

  // A malformed packet is refused before the FailCommand fault is looked at, but a drop or corrupt
  // fault can still hit its reply.
  if (!cmd.IsWellFormed()) return QueueReply(cmd.Code, kStatusBadPacket, 0, index);

  const bool injectedFailure = CommandFault(FaultKind::FailCommand, index);
  const bool queryWords = cmd.Param0 == kHidMarkerWord && cmd.Param1 == kHidQueryWord;
  const uint32_t pages = PageCount();

  switch (cmd.Code) {
    case HID_CMD_GET_BOOT_VERSION:
      if (injectedFailure) return QueueReply(cmd.Code, kStatusInjectedFailure, 0, index);
      if (!queryWords) return QueueReply(cmd.Code, kStatusBadParameter, 0, index);
      return QueueReply(cmd.Code, 0, m_config.bootVersion, index);

    case HID_CMD_GET_CAPACITY:
      // Boot loaders below 1011 do not know the capacity query; below 1010 they do not know the
      // close command either.
      if (m_config.bootVersion < 1011) return QueueReply(cmd.Code, kStatusUnknownCommand, 0, index);
      if (injectedFailure) return QueueReply(cmd.Code, kStatusInjectedFailure, 0, index);
      if (!queryWords) return QueueReply(cmd.Code, kStatusBadParameter, 0, index);
      return QueueReply(cmd.Code, 0, m_config.capacity, index);

    case HID_CMD_FINISH:
      if (injectedFailure) return QueueReply(cmd.Code, kStatusInjectedFailure, 0, index);
      if (!queryWords) return QueueReply(cmd.Code, kStatusBadParameter, 0, index);
      ++m_stats.finishes;
      return QueueReply(cmd.Code, 0, 0, index);

    case HID_CMD_CLOSE:
      if (m_config.bootVersion < 1010) return QueueReply(cmd.Code, kStatusUnknownCommand, 0, index);
      if (injectedFailure) return QueueReply(cmd.Code, kStatusInjectedFailure, 0, index);
      ++m_stats.closes;
      return QueueReply(cmd.Code, 0, 0, index);

    case HID_CMD_READ_PAGE: {
      // A read is valid only for area 0 or 1, exactly one page (Param1 == 1), and a page inside
      // the capacity.
      const bool valid = !injectedFailure && cmd.Area <= 1 && cmd.Param1 == 1 && cmd.Param0 < pages;
      // The firmware always streams four data reports, then the reply; on a
      // refused read the data is erased-state filler.
      std::array<uint8_t, kPageSize> page;
      page.fill(0xFF);
      // If the image fails, no data and no reply are queued at all.
      if (valid && !LoadBytes(PageOffset(cmd.Area, cmd.Param0, m_config.capacity), page.data(), page.size()))
        return LoseImage();
      for (size_t i = 0; i < kPageSize / kReportPayload; ++i) {
        Report r{};
        std::copy_n(page.begin() + i * kReportPayload, kReportPayload, r.begin() + 1);
        QueueReport(r);
      }
      if (valid) ++m_stats.pagesRead;
      // An injected failure takes precedence over a bad parameter in the status.
      const uint32_t status = injectedFailure ? uint32_t(kStatusInjectedFailure)
                              : valid         ? 0u
                                              : uint32_t(kStatusBadParameter);
      return QueueReply(cmd.Code, status, 0, index);
    }

    case HID_CMD_WRITE_PAGES: {
      const uint32_t first = cmd.Param0, count = cmd.Param1;
      // A count the device could never hold is refused at once: no data follows
      // that it could wait for.
      if (count == 0 || count > pages) return QueueReply(cmd.Code, kStatusBadParameter, 0, index);
      m_receive = Receive{};
      m_receive.active = true;
      m_receive.area = cmd.Area;
      m_receive.firstPage = first;
      m_receive.pageCount = count;
      m_receive.lengthWord = cmd.Param2;
      m_receive.checksumWord = cmd.Param3;
      m_receive.commandIndex = index;
      m_receive.data.reserve(size_t(count) * kPageSize);
      // Writing `count <= pages - first` avoids the overflow that `first + count` could hit. For
      // example, first = pages - 1 with count = 2 is out of range: the device swallows 512 bytes,
      // then replies with kStatusBadParameter.
      const bool inRange = cmd.Area <= 1 && first < pages && count <= pages - first &&
                           cmd.Param2 <= uint64_t(count) * kPageSize;
      m_receive.accept = inRange && !injectedFailure;
      m_receive.status = injectedFailure ? kStatusInjectedFailure : kStatusBadParameter;
      return;
    }

    case HID_CMD_ERASE_SECTORS: {
      const uint32_t first = cmd.Param0, count = cmd.Param1;
      const uint32_t sectors = m_config.capacity / uint32_t(kSectorSize);
      if (injectedFailure) return QueueReply(cmd.Code, kStatusInjectedFailure, 0, index);
      // The subtraction form avoids overflow in first + count, as with page writes.
      if (cmd.Area > 1 || count == 0 || first >= sectors || count > sectors - first)
        return QueueReply(cmd.Code, kStatusBadParameter, 0, index);
      if (!FillBytes(size_t(cmd.Area) * m_config.capacity + size_t(first) * kSectorSize,
                      0xFF, size_t(count) * kSectorSize))
        return LoseImage();
      m_stats.sectorsErased += count;
      return QueueReply(cmd.Code, 0, 0, index);
    }

    default:
      return QueueReply(cmd.Code, kStatusUnknownCommand, 0, index);
  }
}

// Only well-formed packets with codes from HID_CMD_ERASE_SECTORS up end a write, so write data
// that happens to parse as such a packet is also taken as a command.
bool CVirtualDevice::LooksLikeCommand(const Report& report) {
  HidCommandPacket::Bytes bytes;
  std::copy_n(report.begin() + 1, bytes.size(), bytes.begin());
  const HidCommandPacket p = HidCommandPacket::Load(bytes);
  return p.IsWellFormed() && p.Code >= HID_CMD_ERASE_SECTORS;
}

void CVirtualDevice::HandleData(const Report& report) {
  Receive& rx = m_receive;
  // A host that lost a data report has moved on: its next command ends the
  // incomplete write, which stores nothing and is not answered.
  if (LooksLikeCommand(report)) {
    rx = Receive{};
    ++m_stats.abandonedWrites;
    return HandleCommand(report);
  }
  // Byte 0 of each report is skipped; the payload after it is data.
  rx.data.insert(rx.data.end(), report.begin() + 1, report.end());
  const size_t total = size_t(rx.pageCount) * kPageSize;
  // The write completes only once pageCount pages have arrived. For example, two pages need 512
  // bytes.
  if (rx.data.size() < total) return;

  // A write refused on receipt replies with the status chosen when it started.
  uint32_t status = rx.accept ? 0 : rx.status;
  if (status == 0 && rx.checksumWord != 0) {
    // A zero checksum word announces no sum (record pages written as they are).
    const uint32_t sum = rx.lengthWord == 0 ? ByteSum(rx.data.data(), total)
                                            : ScrambledSum(rx.data.data(), rx.lengthWord, total);
    if (sum != rx.checksumWord) status = kStatusBadChecksum;
  }
  if (status == 0) {
    // The pages are stored only after the sum matches, so a bad checksum leaves memory untouched.
    if (!StoreBytes(PageOffset(rx.area, rx.firstPage, m_config.capacity), rx.data.data(), total))
      return LoseImage();
    m_stats.pagesWritten += rx.pageCount;
  }
  const uint64_t index = rx.commandIndex;
  // Receive mode is left before replying, so the next report is taken as a command.
  rx = Receive{};
  // Boot loaders before 1008 send no valid reply after page writes.
  if (m_config.bootVersion < 1008) {
    // With no reply sent, QueueReply does not count the rejection, so it is counted here.
    if (status != 0) ++m_stats.rejected;
    return;
  }
  QueueReply(HID_CMD_WRITE_PAGES, status, 0, index);
}

std::vector<uint8_t> CVirtualDevice::ReadPageDirect(uint8_t area, uint32_t page) const {
  std::lock_guard lock(m_mutex);
  // An out-of-range page or a failed image read returns an empty vector.
  if (area > 1 || page >= PageCount()) return {};
  std::vector<uint8_t> bytes(kPageSize);
  if (!LoadBytes(PageOffset(area, page, m_config.capacity), bytes.data(), bytes.size())) return {};
  return bytes;
}

void CVirtualDevice::WritePageDirect(uint8_t area, uint32_t page, std::span<const uint8_t> data) {
  std::lock_guard lock(m_mutex);
  if (area > 1 || page >= PageCount()) return;
  // At most one page is written; shorter data writes only its own bytes and leaves the rest of the
  // page.
  StoreBytes(PageOffset(area, page, m_config.capacity), data.data(), std::min(data.size(), kPageSize));
}

std::span<const uint8_t> CVirtualDevice::AreaBytes(uint8_t area) const {
  // This takes no lock. A broken image gives an empty span, and any area above 1 is read as area
  // 1.
  if (!m_imagePath.empty() && !ImageWhole()) return {};
  return {Area(area > 1 ? 1 : area), m_config.capacity};
}

CVirtualDevice::Stats CVirtualDevice::GetStats() const {
  std::lock_guard lock(m_mutex);
  Stats s = m_stats;
  // The report count is kept in m_reportIndex, not in m_stats, so it is filled in here.
  s.reports = m_reportIndex;
  return s;
}

std::vector<CVirtualDevice::CommandRecord> CVirtualDevice::CommandLog() const {
  std::lock_guard lock(m_mutex);
  return m_commandLog;
}

bool ParseFaults(std::string_view text, std::vector<Fault>& faults, std::string* error) {
  static constexpr std::pair<std::string_view, FaultKind> kKinds[] = {
      {"drop-reply", FaultKind::DropReply},   {"corrupt-reply", FaultKind::CorruptReply},
      {"fail-command", FaultKind::FailCommand}, {"timeout", FaultKind::TimeoutReport},
      {"disconnect", FaultKind::Disconnect},  {"kill-host", FaultKind::KillHost},
  };
  std::vector<Fault> parsed;
  // Each comma-separated item is parsed on its own. For example, "timeout@3,disconnect@7" gives
  // two faults, and empty text gives one empty item, which is refused.
  for (size_t pos = 0;;) {
    const size_t comma = text.find(',', pos);
    const std::string_view item =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    const size_t at = item.find('@');
    const std::string_view name = item.substr(0, at == std::string_view::npos ? item.size() : at);
    const std::string_view number = at == std::string_view::npos ? std::string_view() : item.substr(at + 1);
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return k.first == name; });
    uint64_t n = 0;
    const auto [end, failed] = std::from_chars(number.data(), number.data() + number.size(), n);
    // Both "timeout" with no @N (from_chars fails on an empty number) and "timeout@3x" are
    // refused, as is N = 0, since N counts from 1.
    if (kind == std::end(kKinds) || failed != std::errc() || end != number.data() + number.size() || n == 0) {
      if (error) *error = "bad fault \"" + std::string(item) + "\" (KIND@N, N from 1)";
      return false;
    }
    parsed.push_back({kind->second, n});
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  // Faults are appended only after every item has parsed, so a bad item adds none of them.
  faults.insert(faults.end(), parsed.begin(), parsed.end());
  return true;
}

namespace {

// A generation-3 settings page as a radar unit leaves it after its first
// correct connection: 12 sub-bands (X, Ku, K1..K4, Ka1..Ka5, laser), all on.
DeviceSettings FactorySettings() {
  using namespace settings_gen3;
  DeviceSettings s;
  s.SetWord(kModelWord, 0x204B3354);  // "T3K "
  s.SetWord(kProgramVersion, 1206);
  s.SetByte(kFlags, kFlagNumberOffered | kFlagShowNumber);
  s.SetByte(kTimeZone, 8);
  // The group counts sum to 12, matching the 12 entries of `ranges`.
  const uint8_t counts[kBandGroups] = {1, 1, 4, 5, 1};
  for (size_t g = 0; g < kBandGroups; ++g) s.SetByte(kBandCount + g, counts[g]);
  const uint16_t ranges[][2] = {{10480, 10720}, {13350, 13540}, {22700, 23660}, {23660, 24060},
                                {24060, 24410}, {24410, 24900}, {33700, 34200}, {34200, 34600},
                                {34600, 35450}, {35450, 35950}, {35950, 36300}, {0, 0}};
  for (size_t i = 0; i < std::size(ranges); ++i) {
    s.SetByte(kBandEnable + i, 1);
    // Each range is packed as a word, start in the low 16 bits and end in the high 16. For
    // example, {10480, 10720} becomes 10480 | 10720 << 16.
    s.SetWord(kBandRange + i * 4, uint32_t(ranges[i][0]) | uint32_t(ranges[i][1]) << 16);
  }
  s.SetByte(kOptionLevel, 5);
  s.SetByte(kBrightStart, 7);
  s.SetByte(kBrightEnd, 18);
  s.SetByte(kRadarLink, 1);
  s.SetWord(kFormatNumber, 6);
  s.SetWord(kMarker, kSettingsMarker);
  // The checksum is computed last, after every field is set.
  s.UpdateChecksum(3);
  return s;
}

}  // namespace

std::unique_ptr<CVirtualDevice> MakeFactoryDevice(VirtualDeviceConfig config) {
  auto device = std::make_unique<CVirtualDevice>(config);
  device->WritePageDirect(0, kSettingsPage, FactorySettings().Raw());
  // The capacity is read back from the device, because the constructor may have replaced an
  // invalid one.
  const uint32_t capacity = device->Config().capacity;
  if (capacity < kFactoryTableEnd) return device;  // too small for a table: fixed layout, erased

  // An area table as a device leaves the factory with, its brand page, and a
  // dated data region.
  InfoPage info;
  info.SetModelWord(0x204B3354);
  info.SetProgramVersion(1206);
  info.SetSettingsFormat(6);
  info.SetCreatedFlag(1);
  info.SetCapacity(capacity);
  info.SetReservedStart(0x19000);
  info.SetReservedLength(0x2000);
  // The areas follow one another: 0x19000 + 0x2000 = 0x1B000, + 0x100000 = 0x11B000, + 0x40000 =
  // 0x15B000, and + 0x200000 = 0x35B000, which is kFactoryTableEnd.
  info.SetArea3Start(0x1B000);
  info.SetArea3Length(0x100000);
  info.SetArea2Start(0x11B000);
  info.SetArea2Length(0x40000);
  info.SetArea4Start(0x15B000);
  info.SetArea4Length(0x200000);
  info.SetArea5Start(kFactoryTableEnd);
  info.SetEnd(kFactoryTableEnd);
  info.SetMagic(kMarkerWord);
  info.Seal();
  device->WritePageDirect(0, kInfoPage, info.bytes());

  // The brand page is zero-filled, and the text is copied into its start.
  std::array<uint8_t, kPageSize> brand{};
  const std::string_view text = brands::IsUnbrandedBuild() ? brands::kBrand1 : brands::kBuildBrand;
  std::copy(text.begin(), text.end(), brand.begin());
  device->WritePageDirect(0, kBrandPage, brand);

  std::array<uint8_t, kPageSize> dated;
  dated.fill(0xFF);
  StoreLE32<0>(dated, kFactoryDateStamp);
  // Area4Start() is 0x15B000, so the stamp goes into page 0x15B0 of area 1.
  device->WritePageDirect(1, info.Area4Start() / kPageSize, dated);
  return device;
}

}  // namespace orvane::sim
