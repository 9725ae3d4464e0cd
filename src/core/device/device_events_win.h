// Windows sources of device events: the system's device-change notices to a
// message-only window, and a polling fallback over SetupAPI's interface lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/device/device_events.h"

struct _DEV_BROADCAST_HDR;

namespace orvane::win {

// The record of one WM_DEVICECHANGE notice (wParam, lParam); nullopt for
// events other than arrival and removal, and for a missing record.
std::optional<DeviceChangeRecord> RecordFromNotice(uintptr_t event, const _DEV_BROADCAST_HDR* header);

// The message-only window registered for the five interface classes; its
// notices are collected on its own thread. nullptr (with `error`) when the
// window or a registration cannot be made.
std::unique_ptr<IDeviceEventSource> MakeNotificationEventSource(const IClock& clock, std::string* error);

// The class name of that window (tests send it notices of their own).
inline constexpr const wchar_t* kNotificationWindowClass = L"OrvaneDeviceNotices";

// Present interfaces of the HID and disk-volume classes, for polling.
std::vector<PresentInterface> EnumerateInterfaces();

}  // namespace orvane::win
