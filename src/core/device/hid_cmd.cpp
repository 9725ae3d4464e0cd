/*
 * Builds, checks and exchanges the device's 27-byte command packets over a CHidIO backend.
 * HidCommandPacket turns its fields into little-endian wire bytes and back, and seals them with a
 * byte sum. CHidCmd sends each packet in one report behind report id 0, reads the reply and moves
 * 256-byte pages in 64-byte payloads. Every exchange holds the recursive m_exchange lock, so
 * composed calls such as ReadPage, which calls SendCommand and ReadResponse while holding the
 * lock, nest without deadlock. Close raises m_bClosing and m_bAbort and cancels the backend before
 * it takes the lock, which ends a transfer waiting in another thread.
 */
#include "core/device/hid_cmd.h"

#include <algorithm>
#include <cstring>

#include "core/device/byte_sum.h"
#include "core/util/bytes.h"

namespace orvane {

HidCommandPacket::Bytes HidCommandPacket::Store() const {
  Bytes b{};
  b[0] = Code;
  b[1] = Length;
  StoreLE32<2>(b, Param0);
  StoreLE32<6>(b, Param1);
  StoreLE32<10>(b, Param2);
  b[14] = Area;
  StoreLE32<15>(b, Param3);
  StoreLE32<19>(b, Magic);
  StoreLE32<23>(b, Checksum);
  return b;
}

HidCommandPacket HidCommandPacket::Load(const Bytes& b) {
  HidCommandPacket p;
  p.Code = b[0];
  p.Length = b[1];
  p.Param0 = LoadLE32<2>(b);
  p.Param1 = LoadLE32<6>(b);
  p.Param2 = LoadLE32<10>(b);
  p.Area = b[14];
  p.Param3 = LoadLE32<15>(b);
  p.Magic = LoadLE32<19>(b);
  p.Checksum = LoadLE32<23>(b);
  return p;
}

// Length and Magic keep their defaults, so after Seal the request passes IsWellFormed.
HidCommandPacket HidCommandPacket::Make(uint8_t code, uint32_t p0, uint32_t p1, uint32_t p2,
                                        uint8_t area, uint32_t p3) {
  HidCommandPacket p;
  p.Code = code;
  p.Param0 = p0;
  p.Param1 = p1;
  p.Param2 = p2;
  p.Area = area;
  p.Param3 = p3;
  p.Seal();
  return p;
}

// The sum covers bytes 0..22 and the checksum sits at 23..26, so the stale Checksum value never
// feeds into its own sum.
void HidCommandPacket::Seal() { Checksum = ByteSum(Store().data(), kHidPacketLength); }

bool HidCommandPacket::IsWellFormed() const {
  return Length == kHidPacketLength && Magic == kHidPacketMagic &&
         Checksum == ByteSum(Store().data(), kHidPacketLength);
}

CHidCmd::CHidCmd(std::unique_ptr<CHidIO> io) : m_IO(std::move(io)) {}

CHidCmd::~CHidCmd() { Close(); }

bool CHidCmd::Open(IHidNotify* notify) {
  std::lock_guard lock(m_exchange);
  if (m_bOpen) return false;
  // Starting from NotFound means an empty enumeration reports NotFound.
  m_lastOpenError = OpenError::NotFound;
  m_lastOpenHolder = {};
  for (const std::string& path : m_IO->EnumerateTargets()) {
    if (m_IO->OpenPath(path)) {
      m_pNotifySink = notify;
      m_lastOpenError = OpenError::None;
      m_lastOpenHolder = {};
      m_bOpen = true;
      return true;
    }
    // Remember the most telling reason: a device another program holds, then
    // one we may not open, matter more than one that vanished between
    // enumeration and open.
    const OpenError error = m_IO->LastOpenError();
    // Once Busy is recorded it is kept, and any error replaces NotFound. For example,
    // PermissionDenied followed by NotFound stays PermissionDenied, while NotFound followed by
    // Failed becomes Failed.
    if (m_lastOpenError == OpenError::Busy) continue;
    if (error == OpenError::Busy) m_lastOpenHolder = m_IO->LastOpenHolder();
    if (error == OpenError::Busy || error == OpenError::PermissionDenied ||
        m_lastOpenError == OpenError::NotFound)
      m_lastOpenError = error;
  }
  return false;
}

bool CHidCmd::OpenPath(const std::string& path, IHidNotify* notify) {
  std::lock_guard lock(m_exchange);
  if (m_bOpen) return false;
  if (!m_IO->OpenPath(path)) {
    m_lastOpenError = m_IO->LastOpenError();
    m_lastOpenHolder = m_lastOpenError == OpenError::Busy ? m_IO->LastOpenHolder() : LockHolder{};
    return false;
  }
  m_pNotifySink = notify;
  m_lastOpenError = OpenError::None;
  m_lastOpenHolder = {};
  m_bOpen = true;
  return true;
}

void CHidCmd::Close() {
  // Stop the transfer in progress first, then wait for its exchange to end:
  // the handle is released only when nobody is using it.
  m_bClosing = true;
  m_bAbort = true;
  m_IO->Cancel();
  {
    std::lock_guard lock(m_exchange);
    if (m_bOpen) {
      m_IO->Close();
      m_bOpen = false;
    }
  }
  // Cleared only after the handle is released; m_bOpen is already false, so TransferAllowed still
  // refuses until the next open.
  m_bClosing = false;
}

void CHidCmd::Notify(unsigned message, int32_t bytes) {
  if (m_pNotifySink) m_pNotifySink->Post(message, 0, bytes);
}

bool CHidCmd::SendCommand(uint8_t code, uint32_t param0, uint32_t param1, uint32_t param2,
                          uint8_t area, uint32_t param3) {
  std::lock_guard lock(m_exchange);
  if (!TransferAllowed()) return false;
  if (m_beforeChange && (code == HID_CMD_WRITE_PAGES || code == HID_CMD_ERASE_SECTORS)) {
    // The hook is moved out and emptied before it runs, so it fires once: commands it sends itself
    // reenter the recursive lock and find no hook.
    const std::function<void()> hook = std::move(m_beforeChange);
    m_beforeChange = nullptr;
    hook();
  }
  const HidCommandPacket::Bytes bytes =
      HidCommandPacket::Make(code, param0, param1, param2, area, param3).Store();
  // A reply that came too late for an earlier exchange must not be taken for
  // the answer to this one.
  m_IO->DiscardInput();
  // Unused bytes are padded with 0xCC, and byte 0 is report id 0.
  m_Report.fill(0xCC);
  m_Report[0] = 0;
  std::copy(bytes.begin(), bytes.end(), m_Report.begin() + 1);
  return m_IO->WriteReport(m_Report, nullptr);
}

bool CHidCmd::ReadResponse(HidCommandPacket* out) {
  std::lock_guard lock(m_exchange);
  // On every failure path the caller is left with the fields of an all-zero packet rather than an
  // earlier reply.
  if (out) *out = HidCommandPacket::Load(HidCommandPacket::Bytes{});
  m_lastReplyRefused = false;
  if (!TransferAllowed()) return false;
  size_t n = 0;
  if (!m_IO->ReadReport(m_Report, &n)) return false;
  // Only the bytes that arrived count; a short reply leaves the rest zero and
  // so fails the checks below.
  HidCommandPacket::Bytes bytes{};
  // n counts the report id byte. For example, n = 65 gives 64, capped at 27, while n = 20 copies
  // 19 bytes and leaves Magic zero, so the reply fails IsWellFormed.
  const size_t got = std::min<size_t>(n > 0 ? n - 1 : 0, HidCommandPacket::kSize);
  std::copy_n(m_Report.begin() + 1, got, bytes.begin());
  const HidCommandPacket reply = HidCommandPacket::Load(bytes);
  if (!reply.IsWellFormed()) return false;
  if (out) *out = reply;
  // Param0 carries the reply's status, where 0 means success.
  m_lastReplyRefused = reply.Param0 != 0;
  return reply.Param0 == 0;
}

int CHidCmd::ReadPage(uint8_t area, uint32_t page, std::span<uint8_t, kPageSize> dest) {
  std::lock_guard lock(m_exchange);
  if (!SendCommand(HID_CMD_READ_PAGE, page, 1, 0, area, 0)) return -1;
  // Cleared after the command goes out, so an abort raised before this call is dropped.
  m_bAbort = false;
  size_t received = 0;
  while (received < kPageSize) {
    size_t n = 0;
    if (!TransferAllowed() || !m_IO->ReadReport(m_Report, &n)) return int(received);
    // A report without payload would never finish the page: count it as failed.
    if (n < 2) return int(received);
    const size_t k = std::min<size_t>(n - 1, kReportPayload);
    const size_t copied = std::min(k, kPageSize - received);
    std::copy_n(m_Report.begin() + 1, copied, dest.begin() + received);
    // Progress reports the payload received, k, even when fewer bytes were needed to finish the
    // page.
    Notify(WM_HID_READ_PROGRESS, int32_t(k));
    received += copied;
    // An abort returns 0 even when bytes were already copied, and the reply is never read.
    if (m_bAbort || m_bClosing) return 0;
  }
  // The whole page arrived, but without a confirming reply the result is -2.
  return ReadResponse(nullptr) ? int(received) : -2;
}

int CHidCmd::WritePages(uint32_t pageCount, std::span<const uint8_t> src) {
  std::lock_guard lock(m_exchange);
  m_lastReplyRefused = false;
  const size_t total = size_t(pageCount) * kPageSize;
  if (src.size() < total) return -1;  // never read past the caller's buffer
  m_bAbort = false;
  size_t sent = 0;
  while (sent < total) {
    // total is a multiple of 256, so every chunk is a full 64 bytes.
    const size_t chunk = std::min(kReportPayload, total - sent);
    m_Report.fill(0xCC);
    m_Report[0] = 0;
    std::copy_n(src.begin() + sent, chunk, m_Report.begin() + 1);
    size_t n = 0;
    if (!TransferAllowed() || !m_IO->WriteReport(m_Report, &n)) return int(sent);
    if (n < 2) return int(sent);
    const size_t k = std::min<size_t>(n - 1, kReportPayload);
    Notify(WM_HID_WRITE_PROGRESS, int32_t(k));
    sent += std::min(k, total - sent);
    if (m_bAbort || m_bClosing) return 0;
  }
  return ReadResponse(nullptr) ? int(sent) : -2;
}

int64_t CHidCmd::Query(uint8_t code) {
  std::lock_guard lock(m_exchange);
  // Param1 is a 32-bit reply field, so a successful result is never negative, and -1 and -2 can
  // only mean failure.
  if (!SendCommand(code, kHidMarkerWord, kHidQueryWord, 0, 0, 0)) return -1;
  HidCommandPacket reply;
  if (!ReadResponse(&reply)) return -2;
  return reply.Param1;
}

int CHidCmd::Finish() {
  const int64_t r = Query(HID_CMD_FINISH);
  // Any successful reply counts as 1, whatever value it carries.
  return r < 0 ? int(r) : 1;
}

int64_t CHidCmd::GetBootVersion() { return Query(HID_CMD_GET_BOOT_VERSION); }

int64_t CHidCmd::GetCapacity() { return Query(HID_CMD_GET_CAPACITY); }

}  // namespace orvane
