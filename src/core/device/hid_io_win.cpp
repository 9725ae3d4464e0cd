// The HID backend of Windows: SetupAPI enumeration of the HID interface
// class, two handles on the interface (one to read, one to write), and
// overlapped 65-byte reports bounded by 100 ms.
//
// One process per device: the two handles are opened with share modes that
// together refuse every other opener (the read handle shares writing only,
// the write handle reading only), so a second program gets a sharing
// violation at once. The holder announces its process id in a small named
// mapping that lives as long as its handles, so the refused one can tell the
// user who has the device; nothing can go stale.
#include <windows.h>
// mingw-w64's HID headers lack the C linkage of the functions they declare.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

#include "core/device/hid_io.h"
#include "core/device/hid_transfer_win.h"
#include "core/util/win_text.h"

namespace orvane {

namespace win {

TransferEnd TransferReport(HANDLE handle, bool write, void* buffer, DWORD size, HANDLE done, HANDLE cancel,
                           DWORD timeoutMs, DWORD* transferred) {
  *transferred = 0;
  OVERLAPPED ov{};
  ov.hEvent = done;
  ::ResetEvent(done);
  const BOOL issued = write ? ::WriteFile(handle, buffer, size, nullptr, &ov)
                            : ::ReadFile(handle, buffer, size, nullptr, &ov);
  if (!issued && ::GetLastError() != ERROR_IO_PENDING) return TransferEnd::Failed;

  HANDLE waits[2] = {cancel, done};
  const DWORD r = ::WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
  TransferEnd end = TransferEnd::Done;
  if (r == WAIT_OBJECT_0) {
    ::ResetEvent(cancel);
    end = TransferEnd::Cancelled;
  } else if (r != WAIT_OBJECT_0 + 1) {
    end = r == WAIT_TIMEOUT ? TransferEnd::TimedOut : TransferEnd::Failed;
  }
  // The record and the buffer belong to this call: a transfer still pending
  // is cancelled and its end awaited, never left to complete into them later.
  if (end != TransferEnd::Done) ::CancelIoEx(handle, &ov);
  DWORD n = 0;
  const BOOL ok = ::GetOverlappedResult(handle, &ov, &n, TRUE);
  ::ResetEvent(done);
  // Completed just as the wait gave up: the report is there, keep it.
  if (ok && (end == TransferEnd::Done || n > 0)) {
    *transferred = n;
    return TransferEnd::Done;
  }
  return end == TransferEnd::Done ? TransferEnd::Failed : end;
}

std::wstring HolderMappingName(const std::wstring& path) {
  // Names may not hold backslashes; a hash of the lowered path keeps the
  // name short and the same for every spelling's case.
  uint64_t h = 14695981039346656037ull;
  for (wchar_t c : path) {
    h ^= uint64_t(std::towlower(c));
    h *= 1099511628211ull;
  }
  wchar_t name[64];
  ::swprintf(name, 64, L"Local\\orvane-device-%016llx", static_cast<unsigned long long>(h));
  return name;
}

}  // namespace win

namespace {

// Base name of a process's program, control characters replaced; empty when
// Windows does not tell (another user's process, or gone meanwhile).
std::string ProgramOf(DWORD pid) {
  HANDLE p = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return std::string();
  wchar_t path[MAX_PATH * 2];
  DWORD n = DWORD(std::size(path));
  std::wstring name;
  if (::QueryFullProcessImageNameW(p, 0, path, &n)) {
    name.assign(path, n);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
  }
  ::CloseHandle(p);
  std::string out = Narrow(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

class CWinHidIO final : public CHidIO {
 public:
  CWinHidIO() {
    m_readEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_writeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_cancelEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~CWinHidIO() override {
    Close();
    for (HANDLE h : {m_writeEvent, m_readEvent, m_cancelEvent})
      if (h) ::CloseHandle(h);
  }

  std::vector<std::string> EnumerateTargets() override {
    std::vector<std::string> paths;
    GUID hidGuid;
    ::HidD_GetHidGuid(&hidGuid);
    HDEVINFO set = ::SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    for (DWORD i = 0; ::SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &itf); ++i) {
      DWORD size = 0;
      ::SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &size, nullptr);
      if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
      std::vector<uint8_t> storage(size + sizeof(wchar_t));
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
      if (!::SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, size, nullptr, nullptr)) continue;
      std::string path = Narrow(detail->DevicePath);
      if (IsTargetDevicePath(path)) paths.push_back(std::move(path));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return paths;
  }

  bool OpenPath(const std::string& utf8Path) override {
    Close();
    m_holder = {};
    if (!m_readEvent || !m_writeEvent || !m_cancelEvent) {
      m_lastOpenError = OpenError::Failed;
      return false;
    }
    const std::wstring path = Widen(utf8Path);
    // Complementary share modes: between them nobody else may read or write.
    m_read = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (m_read == INVALID_HANDLE_VALUE) return Refused(path, ::GetLastError());
    m_write = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
    if (m_write == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(m_read);
      m_read = INVALID_HANDLE_VALUE;
      return Refused(path, error);
    }
    AnnounceHolder(path);
    // A cancel meant for a transfer of the last connection is not this one's.
    ::ResetEvent(m_cancelEvent);
    m_lastOpenError = OpenError::None;
    return true;
  }

  void Close() override {
    for (HANDLE* h : {&m_read, &m_write}) {
      if (*h != INVALID_HANDLE_VALUE) {
        ::CancelIoEx(*h, nullptr);
        ::CloseHandle(*h);
        *h = INVALID_HANDLE_VALUE;
      }
    }
    if (m_announce) {
      ::CloseHandle(m_announce);
      m_announce = nullptr;
    }
  }

  bool IsOpen() const override { return m_read != INVALID_HANDLE_VALUE && m_write != INVALID_HANDLE_VALUE; }

  bool ReadReport(Report& buffer, size_t* bytesRead) override {
    if (bytesRead) *bytesRead = 0;
    if (!IsOpen()) return false;
    DWORD n = 0;
    if (win::TransferReport(m_read, false, buffer.data(), DWORD(buffer.size()), m_readEvent, m_cancelEvent,
                            kTransferTimeoutMs, &n) != win::TransferEnd::Done)
      return false;
    if (bytesRead) *bytesRead = n;
    return true;
  }

  bool WriteReport(const Report& buffer, size_t* bytesWritten) override {
    if (bytesWritten) *bytesWritten = 0;
    if (!IsOpen()) return false;
    Report copy = buffer;  // WriteFile wants a buffer it may hold while pending
    DWORD n = 0;
    if (win::TransferReport(m_write, true, copy.data(), DWORD(copy.size()), m_writeEvent, m_cancelEvent,
                            kTransferTimeoutMs, &n) != win::TransferEnd::Done)
      return false;
    if (bytesWritten) *bytesWritten = n;
    return true;
  }

  void Cancel() override {
    if (m_cancelEvent) ::SetEvent(m_cancelEvent);
  }

  void DiscardInput() override {
    if (m_read != INVALID_HANDLE_VALUE) ::HidD_FlushQueue(m_read);
  }

  OpenError LastOpenError() const override { return m_lastOpenError; }
  LockHolder LastOpenHolder() const override { return m_holder; }

 private:
  bool Refused(const std::wstring& path, DWORD error) {
    switch (error) {
      case ERROR_SHARING_VIOLATION:
        m_lastOpenError = OpenError::Busy;
        m_holder = FindHolder(path);
        break;
      case ERROR_ACCESS_DENIED: m_lastOpenError = OpenError::PermissionDenied; break;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DEVICE_NOT_CONNECTED:
      case ERROR_DEV_NOT_EXIST: m_lastOpenError = OpenError::NotFound; break;
      default: m_lastOpenError = OpenError::Failed; break;
    }
    return false;
  }

  void AnnounceHolder(const std::wstring& path) {
    m_announce = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                      win::HolderMappingName(path).c_str());
    if (!m_announce) return;
    if (void* view = ::MapViewOfFile(m_announce, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
      const DWORD pid = ::GetCurrentProcessId();
      std::memcpy(view, &pid, sizeof pid);
      ::UnmapViewOfFile(view);
    }
  }

  static LockHolder FindHolder(const std::wstring& path) {
    LockHolder holder;
    HANDLE m = ::OpenFileMappingW(FILE_MAP_READ, FALSE, win::HolderMappingName(path).c_str());
    if (!m) return holder;  // held by a program that is not ours
    if (const void* view = ::MapViewOfFile(m, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
      DWORD pid = 0;
      std::memcpy(&pid, view, sizeof pid);
      ::UnmapViewOfFile(view);
      holder.pid = int(pid);
      if (pid != 0) holder.program = ProgramOf(pid);
    }
    ::CloseHandle(m);
    return holder;
  }

  HANDLE m_read = INVALID_HANDLE_VALUE;
  HANDLE m_write = INVALID_HANDLE_VALUE;
  HANDLE m_readEvent = nullptr;
  HANDLE m_writeEvent = nullptr;
  HANDLE m_cancelEvent = nullptr;
  HANDLE m_announce = nullptr;
  OpenError m_lastOpenError = OpenError::None;
  LockHolder m_holder;
};

}  // namespace

std::unique_ptr<CHidIO> MakeHidApiIO() { return std::make_unique<CWinHidIO>(); }

}  // namespace orvane
