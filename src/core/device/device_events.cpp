/*
 * Builds device-change records and implements the polling event source, which compares successive
 * enumerations keyed by class position and path. Collect does nothing until its period has passed.
 * It then reports a removal for each key that is gone or whose identity changed, then an arrival
 * for each key that is new or changed. The new snapshot becomes the baseline for the next call.
 * The file also recognises the device from a HID id string of the form bus:vendor:product.
 */
#include "core/device/device_events.h"

#include <algorithm>
#include <charconv>

namespace orvane {

DeviceChangeRecord MakeInterfaceRecord(uint32_t eventType, int position, std::string path, bool isTarget) {
  DeviceChangeRecord r;
  r.eventType = eventType;
  r.deviceType = DBT_DEVTYP_DEVICEINTERFACE;
  // A position outside 1..size of NotifyInterfaceGuids leaves classGuid zero-initialised.
  if (position >= 1 && size_t(position) <= NotifyInterfaceGuids.size())
    r.classGuid = NotifyInterfaceGuids[size_t(position) - 1];
  r.path = std::move(path);
  r.isTarget = isTarget;
  return r;
}

CPollingEventSource::CPollingEventSource(Enumerator enumerate, std::chrono::milliseconds period,
                                         const IClock& clock)
    : m_enumerate(std::move(enumerate)), m_period(period), m_clock(clock) {
  for (PresentInterface& p : m_enumerate()) {
    auto key = std::make_pair(p.position, p.path);
    m_present.emplace(std::move(key), std::move(p));
  }
  // The constructor's snapshot is stored without producing any events, so the first Collect
  // reports only changes made after construction.
  m_next = m_clock.Now() + m_period;
}

std::vector<DeviceChangeRecord> CPollingEventSource::Collect() {
  std::vector<DeviceChangeRecord> events;
  const MonoTime now = m_clock.Now();
  // Calls made before the deadline return nothing. The next deadline counts from the actual time,
  // not from m_next, so a late call never triggers catch-up polls.
  if (now < m_next) return events;
  m_next = now + m_period;

  std::map<std::pair<int, std::string>, PresentInterface> present;
  for (PresentInterface& p : m_enumerate()) {
    auto key = std::make_pair(p.position, p.path);
    present.emplace(std::move(key), std::move(p));
  }
  // Removals first: a path that is a new device now was removed before.
  for (const auto& [key, old] : m_present) {
    auto it = present.find(key);
    // A replug at the same path shows up as a changed identity. It yields a removal here and an
    // arrival below for that same path.
    if (it == present.end() || it->second.identity != old.identity)
      events.push_back(MakeInterfaceRecord(DBT_DEVICEREMOVECOMPLETE, old.position, old.path, old.isTarget));
  }
  for (const auto& [key, now_] : present) {
    auto it = m_present.find(key);
    if (it == m_present.end() || it->second.identity != now_.identity)
      events.push_back(MakeInterfaceRecord(DBT_DEVICEARRIVAL, now_.position, now_.path, now_.isTarget));
  }
  m_present = std::move(present);
  return events;
}

bool HidIdIsTarget(std::string_view hidId) {
  // bus:vendor:product
  const size_t a = hidId.find(':');
  if (a == std::string_view::npos) return false;
  const size_t b = hidId.find(':', a + 1);
  if (b == std::string_view::npos) return false;
  auto hex = [](std::string_view text, uint32_t& v) {
    // Up to 8 hex digits fits in uint32_t. The end-pointer check rejects trailing text, so
    // "1:2:3:4" fails because its product text is "3:4". For example, "0003:00000416:0000B500"
    // gives vendor 0x416 and product 0xB500, which are then compared with kDeviceVendorId and
    // kDeviceProductId.
    if (text.empty() || text.size() > 8) return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    return ec == std::errc() && p == text.data() + text.size();
  };
  uint32_t vendor = 0, product = 0;
  return hex(hidId.substr(a + 1, b - a - 1), vendor) && hex(hidId.substr(b + 1), product) &&
         vendor == kDeviceVendorId && product == kDeviceProductId;
}

}  // namespace orvane
