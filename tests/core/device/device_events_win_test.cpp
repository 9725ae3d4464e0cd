// Device events on Windows: the notice records as the system sends them,
// the notice window fed through its own message, and the interface lists.
#include <gtest/gtest.h>

#include "core/device/device_events.h"
#include "core/device/device_events_win.h"

#include <windows.h>
// After our header: dbt.h defines the event codes as macros.
#include <dbt.h>

#include <cstring>
#include <vector>

#include "manual_clock.h"

namespace orvane {
namespace {

// A notice record as the system lays it out: the header, the class and the
// name, sized to hold the name and its terminator.
std::vector<uint8_t> InterfaceNotice(const InterfaceGuid& g, const std::wstring& name, bool terminated = true) {
  // Counts the header up to dbcc_name plus two bytes per name unit. For example, a 3-unit
  // terminated name adds 8 bytes.
  const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + (terminated ? 1 : 0)) * 2;
  // The buffer holds at least a whole record, plus 64 bytes of 0xCC past it. A reader that ignores
  // dbcc_size or looks for a missing terminator meets non-zero bytes, not a handy zero.
  std::vector<uint8_t> bytes(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) + 64, 0xCC);
  auto* r = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  // dbcc_size is the computed length, not the buffer length; the unterminated case depends on it
  // to mark where the name ends.
  r->dbcc_size = DWORD(size);
  r->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  r->dbcc_reserved = 0;
  std::memcpy(&r->dbcc_classguid, &g, sizeof g);
  std::memcpy(r->dbcc_name, name.data(), name.size() * 2);
  if (terminated) r->dbcc_name[name.size()] = L'\0';
  return bytes;
}

// Views the bytes as the generic header that RecordFromNotice takes.
const DEV_BROADCAST_HDR* Header(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const DEV_BROADCAST_HDR*>(bytes.data());
}

TEST(WinDeviceNotices, RecordsCarryClassPathAndWhetherTheyAreOurs) {
  const std::wstring ours = L"\\\\?\\HID#VID_0416&PID_B500#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  const std::wstring other = L"\\\\?\\HID#VID_0416&PID_B501#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  // A class outside NotifyInterfaceGuids classifies as position 0, yet the path alone still
  // decides isTarget.
  const InterfaceGuid unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Each case gives the event code, the class, the name, whether the name is terminated, the
  // expected class position and whether the path is ours.
  struct Case {
    uintptr_t event;
    InterfaceGuid guid;
    std::wstring name;
    bool terminated;
    int position;
    bool target;
  } cases[] = {
      {DBT_DEVICEARRIVAL, NotifyInterfaceGuids[kGuidHid - 1], ours, true, kGuidHid, true},
      {DBT_DEVICEREMOVECOMPLETE, NotifyInterfaceGuids[kGuidHid - 1], ours, true, kGuidHid, true},
      {DBT_DEVICEARRIVAL, NotifyInterfaceGuids[kGuidHid - 1], other, true, kGuidHid, false},
      {DBT_DEVICEARRIVAL, NotifyInterfaceGuids[kGuidDiskVolume - 1], L"\\\\?\\STORAGE#Volume#1", true,
       kGuidDiskVolume, false},
      {DBT_DEVICEARRIVAL, unknown, ours, true, 0, true},
      // A name without its terminator ends where the record does.
      {DBT_DEVICEARRIVAL, NotifyInterfaceGuids[kGuidHid - 1], ours, false, kGuidHid, true},
  };
  for (const Case& c : cases) {
    const auto bytes = InterfaceNotice(c.guid, c.name, c.terminated);
    const auto record = win::RecordFromNotice(c.event, Header(bytes));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->eventType, c.event);
    EXPECT_EQ(record->deviceType, uint32_t(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_EQ(ClassifyInterfaceGuid(record->classGuid), c.position);
    EXPECT_EQ(record->isTarget, c.target);
    // The path length equals the name length in both the terminated and the unterminated case. The
    // name stops at its terminator or at dbcc_size, so the 0xCC filler never joins it.
    EXPECT_EQ(record->path.size(), c.name.size());
  }
  // Other events and missing records are no events; a volume record passes
  // with its type, which the monitor ignores.
  const auto bytes = InterfaceNotice(NotifyInterfaceGuids[0], ours);
  // A nodes-changed event yields no record, even with a valid interface notice behind it.
  EXPECT_FALSE(win::RecordFromNotice(DBT_DEVNODES_CHANGED, Header(bytes)));
  EXPECT_FALSE(win::RecordFromNotice(DBT_DEVICEARRIVAL, nullptr));
  // The record is zero-initialised, with only its size and type set.
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  const auto v = win::RecordFromNotice(DBT_DEVICEARRIVAL, reinterpret_cast<const DEV_BROADCAST_HDR*>(&volume));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->deviceType, uint32_t(DBT_DEVTYP_VOLUME));
  // A volume record has no name field, so the path stays empty.
  EXPECT_TRUE(v->path.empty());
}

TEST(WinDeviceNotices, TheNoticeWindowQueuesWhatTheSystemSends) {
  test::ManualClock clock;
  std::string error;
  // Creates the source together with its notice window; on failure, error says why.
  auto source = win::MakeNotificationEventSource(clock, &error);
  ASSERT_TRUE(source) << error;
  EXPECT_TRUE(source->Collect().empty());
  ASSERT_TRUE(source->NextPoll());
  // Looks the window up by class among message-only windows, where the system's notices are sent.
  HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, win::kNotificationWindowClass, nullptr);
  ASSERT_TRUE(window);
  const auto bytes =
      InterfaceNotice(NotifyInterfaceGuids[kGuidHid - 1], L"\\\\?\\hid#vid_0416&pid_b500#1#{4d1e55b2}");
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(bytes.data()));
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(bytes.data()));
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  // SendMessageW returns only after the window has handled each message, so both records are
  // queued before Collect. The nodes-changed message adds nothing, which leaves two events in send
  // order.
  const auto events = source->Collect();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].eventType, uint32_t(DBT_DEVICEARRIVAL));
  EXPECT_EQ(events[1].eventType, uint32_t(DBT_DEVICEREMOVECOMPLETE));
  // The lowercase path is still recognised as the target.
  EXPECT_TRUE(events[0].isTarget);
  // Collect empties the queue.
  EXPECT_TRUE(source->Collect().empty());
  source.reset();
  // Destroying the source destroys its window.
  EXPECT_FALSE(::IsWindow(window));
}

TEST(WinDeviceNotices, InterfaceListsHoldNoForeignTarget) {
  // The list comes from the machine's real interfaces, so only properties are checked. Each entry
  // must be a HID or disk-volume interface, and isTarget must be set exactly for HID paths that
  // IsTargetDevicePath accepts.
  for (const PresentInterface& p : win::EnumerateInterfaces()) {
    EXPECT_TRUE(p.position == kGuidHid || p.position == kGuidDiskVolume);
    EXPECT_EQ(p.isTarget, p.position == kGuidHid && IsTargetDevicePath(p.path)) << p.path;
  }
}

}  // namespace
}  // namespace orvane
