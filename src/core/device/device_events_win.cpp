// Device events on Windows. A thread of the source owns a message-only
// window registered for device-interface notices of the five classes; what
// arrives is queued and handed out by Collect. The event loop asks again
// every kNoticePollMs (there is no descriptor to wait on). Where the window
// cannot be made, a polling source compares SetupAPI's interface lists.
#include "core/device/device_events_win.h"
#include "core/device/device_events.h"

#include <windows.h>
// After our header: dbt.h defines the event codes as macros.
#include <dbt.h>
#include <setupapi.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/util/win_text.h"

namespace orvane {

namespace {

// The NextPoll interval of the notice source. A record queued by the window thread can wait up to
// this long before the event loop collects it.
constexpr std::chrono::milliseconds kNoticePollMs{100};

// GUID and InterfaceGuid are converted field by field, with the 8 Data4 bytes copied as a block.
GUID ToGuid(const InterfaceGuid& g) {
  GUID out;
  out.Data1 = g.Data1;
  out.Data2 = g.Data2;
  out.Data3 = g.Data3;
  std::memcpy(out.Data4, g.Data4, sizeof out.Data4);
  return out;
}

InterfaceGuid FromGuid(const GUID& g) {
  InterfaceGuid out{};
  out.Data1 = g.Data1;
  out.Data2 = g.Data2;
  out.Data3 = g.Data3;
  std::memcpy(out.Data4, g.Data4, sizeof out.Data4);
  return out;
}

// Owns a thread that runs a message loop for a message-only window. The window procedure appends
// records to m_queue under m_mutex, and Collect drains the queue on the caller's thread.
class CNotificationEventSource final : public IDeviceEventSource {
 public:
  explicit CNotificationEventSource(const IClock& clock) : m_clock(clock) {}

  // m_window is read under the lock because the thread clears it when its loop ends. The posted
  // WM_CLOSE leads to DestroyWindow, then WM_DESTROY and PostQuitMessage, which ends GetMessageW
  // so join returns. If setup failed, the thread has already returned and join only waits for it.
  ~CNotificationEventSource() override {
    HWND window = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      window = m_window;
    }
    if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (m_thread.joinable()) m_thread.join();
  }

  // Blocks until Run reports through Started, whether setup succeeded or failed. A null m_window
  // means failure, and m_error then holds the reason.
  bool Start(std::string* error) {
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_started; });
    if (!m_window) {
      if (error) *error = m_error;
      return false;
    }
    return true;
  }

  std::string Kind() const override { return "notices"; }
  std::optional<MonoTime> NextPoll() const override { return m_clock.Now() + kNoticePollMs; }

  // Moves every queued record out in arrival order and leaves the queue empty.
  std::vector<DeviceChangeRecord> Collect() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DeviceChangeRecord> out(std::make_move_iterator(m_queue.begin()),
                                        std::make_move_iterator(m_queue.end()));
    m_queue.clear();
    return out;
  }

 private:
  // The window procedure is static because Windows calls it. The object pointer is passed as
  // CreateWindowExW's last argument, arrives with WM_NCCREATE, and is kept in GWLP_USERDATA.
  // Messages that come before WM_NCCREATE see a null self.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CNotificationEventSource*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
      }
      case WM_DEVICECHANGE:
        if (self) {
          // Notices that RecordFromNotice rejects are dropped. Volume records are queued like
          // interface records.
          if (auto record = win::RecordFromNotice(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam))) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_queue.push_back(std::move(*record));
          }
        }
        return TRUE;
      case WM_CLOSE:
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  // Runs on the source's own thread. Every setup path calls Started exactly once, on success
  // before the message loop and on failure before returning, so Start never waits forever.
  void Run() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = win::kNotificationWindowClass;
    // A second source in the process finds the class already there.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return Started(nullptr, "cannot register the notice window's class: " + SystemErrorText(::GetLastError()));
    // HWND_MESSAGE makes the window message-only. `this` travels to WindowProc as lpCreateParams.
    HWND window = ::CreateWindowExW(0, win::kNotificationWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    instance, this);
    if (!window) return Started(nullptr, "cannot make the notice window: " + SystemErrorText(::GetLastError()));
    // One registration per class in NotifyInterfaceGuids. The handles are kept so each can be
    // unregistered when the loop ends.
    std::vector<HDEVNOTIFY> registrations;
    for (const InterfaceGuid& g : NotifyInterfaceGuids) {
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = ToGuid(g);
      HDEVNOTIFY r = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
      // If any registration fails, the earlier ones are undone and the window is destroyed. The
      // PeekMessageW loop then removes whatever is queued on this thread, including the quit
      // message that WM_DESTROY posted.
      if (!r) {
        const std::string why = "cannot register for device notices: " + SystemErrorText(::GetLastError());
        for (HDEVNOTIFY done : registrations) ::UnregisterDeviceNotification(done);
        ::DestroyWindow(window);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        return Started(nullptr, why);
      }
      registrations.push_back(r);
    }
    // m_window is published only after every registration has succeeded.
    Started(window, {});
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and either value ends the loop.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    for (HDEVNOTIFY r : registrations) ::UnregisterDeviceNotification(r);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared so that a destructor running later finds no window to post to.
    m_window = nullptr;
  }

  // Publishes the outcome under the lock and wakes Start.
  void Started(HWND window, std::string error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = window;
    m_error = std::move(error);
    m_started = true;
    m_cv.notify_all();
  }

  const IClock& m_clock;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_started = false;
  HWND m_window = nullptr;
  std::string m_error;
  std::deque<DeviceChangeRecord> m_queue;
};

// Asks SetupAPI for the present interfaces of one class. The loop ends when
// SetupDiEnumDeviceInterfaces reports no entry at index i, and the list is freed afterwards.
void EnumerateClass(const GUID& guid, int position, std::vector<PresentInterface>& out) {
  HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA itf{};
  itf.cbSize = sizeof itf;
  for (DWORD i = 0; ::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &itf); ++i) {
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<uint8_t> storage(size + sizeof(wchar_t));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // cbSize must be the fixed structure size, not the size of the buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!::SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, size, nullptr, nullptr)) continue;
    PresentInterface p;
    p.position = position;
    p.path = Narrow(detail->DevicePath);
    p.identity = p.path;  // the path holds the device's instance id
    // Only HID-class interfaces can be the target, so volumes are always false.
    p.isTarget = position == kGuidHid && IsTargetDevicePath(p.path);
    out.push_back(std::move(p));
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

namespace win {

// Returns nullopt for events other than arrival and removal, for a null or short header, and for
// an interface record too short to reach dbcc_name. Records of other types, such as volumes, come
// back with only the event and device type filled in.
std::optional<DeviceChangeRecord> RecordFromNotice(uintptr_t event, const DEV_BROADCAST_HDR* header) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return std::nullopt;
  if (!header || header->dbch_size < sizeof(DEV_BROADCAST_HDR)) return std::nullopt;
  DeviceChangeRecord r;
  r.eventType = uint32_t(event);
  r.deviceType = header->dbch_devicetype;
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return r;  // the monitor ignores it
  if (header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) return std::nullopt;
  const auto* itf = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
  r.classGuid = FromGuid(itf->dbcc_classguid);
  // The name runs to its terminator, but never past the record's size.
  const size_t room = (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) / sizeof(wchar_t);
  size_t n = 0;
  while (n < room && itf->dbcc_name[n] != L'\0') ++n;
  r.path = Narrow(std::wstring_view(itf->dbcc_name, n));
  r.isTarget = IsTargetDevicePath(r.path);
  return r;
}

// Returns nullptr on failure. The source is destroyed at that point and its destructor joins the
// finished thread.
std::unique_ptr<IDeviceEventSource> MakeNotificationEventSource(const IClock& clock, std::string* error) {
  auto source = std::make_unique<CNotificationEventSource>(clock);
  if (!source->Start(error)) return nullptr;
  return source;
}

// Positions are 1-based, so class position p is read from NotifyInterfaceGuids[p - 1].
std::vector<PresentInterface> EnumerateInterfaces() {
  std::vector<PresentInterface> out;
  EnumerateClass(ToGuid(NotifyInterfaceGuids[kGuidHid - 1]), kGuidHid, out);
  EnumerateClass(ToGuid(NotifyInterfaceGuids[kGuidDiskVolume - 1]), kGuidDiskVolume, out);
  return out;
}

}  // namespace win

// The notice window is preferred. If it cannot be made, its error becomes `why` and the interface
// lists are polled every pollPeriod instead.
std::unique_ptr<IDeviceEventSource> MakeSystemEventSource(const EventSourceOptions& options, const IClock& clock,
                                                          std::string* why) {
  std::string reason;
  if (auto notices = win::MakeNotificationEventSource(clock, &reason)) return notices;
  if (why) *why = reason;
  return std::make_unique<CPollingEventSource>([] { return win::EnumerateInterfaces(); }, options.pollPeriod,
                                               clock);
}

}  // namespace orvane
