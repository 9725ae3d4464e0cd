// The lock on Windows: LockFileEx on a handle of its own, and a named record
// of the holder that lives exactly as long as the holder's handle to it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "core/device/device_lock.h"
#include "core/util/wide_win.h"

namespace orvane {

namespace {

// One byte far past any image's or device's end: locks there keep out the
// next locker only, never a reader of the data.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

struct HolderRecord {
  uint32_t pid;
  char program[64];  // UTF-8, zero-terminated
};

// The record's name: the file's volume and index, so every path to the same
// file finds the same record.
std::wstring RecordName(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return {};
  wchar_t name[96];
  swprintf(name, 96, L"Local\\orvane-device-lock-%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
           info.nFileIndexLow);
  return name;
}

std::string ThisProgramName() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, n < MAX_PATH ? n : 0);
  if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
  return win::Narrow(name);
}

void* PublishHolder(HANDLE file) {
  const std::wstring name = RecordName(file);
  if (name.empty()) return nullptr;
  HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(HolderRecord),
                                        name.c_str());
  if (!mapping) return nullptr;
  if (auto* record = static_cast<HolderRecord*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(HolderRecord)))) {
    HolderRecord r{};
    r.pid = ::GetCurrentProcessId();
    const std::string program = ThisProgramName();
    std::memcpy(r.program, program.data(), std::min(program.size(), sizeof r.program - 1));
    *record = r;
    ::UnmapViewOfFile(record);
  }
  return mapping;
}

LockHolder ReadHolder(HANDLE file) {
  LockHolder holder;
  const std::wstring name = RecordName(file);
  HANDLE mapping = name.empty() ? nullptr : ::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (!mapping) return holder;
  if (const auto* record = static_cast<const HolderRecord*>(::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))) {
    const HolderRecord r = *record;
    ::UnmapViewOfFile(record);
    holder.pid = int(r.pid & 0x7FFFFFFF);
    std::string program(r.program, strnlen(r.program, sizeof r.program));
    // Another process's name is its own business: no control characters, no
    // sequence cut in half.
    size_t cut = program.size();
    while (cut > 0 && (uint8_t(program[cut - 1]) & 0xC0) == 0x80) --cut;
    if (cut > 0 && (uint8_t(program[cut - 1]) & 0xC0) == 0xC0) {
      const size_t lead = cut - 1;
      const uint8_t b = uint8_t(program[lead]);
      const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (program.size() - lead < need) program.resize(lead);
    }
    for (char& c : program)
      if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = '?';
    holder.program = program;
  }
  ::CloseHandle(mapping);
  return holder;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

}  // namespace

LockResult CDeviceLock::Acquire(const std::string& path) {
  Release();
  m_holder = {};
  m_error = 0;
  // Read access is all a lock needs; a link at the name is opened as itself
  // and refused, so it cannot point the lock elsewhere.
  const HANDLE file = ::CreateFileW(win::FilePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    m_error = ErrnoOf(::GetLastError());
    return LockResult::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(file);
    m_error = ELOOP;
    return LockResult::Failed;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      m_record = PublishHolder(file);
      m_fd = win::FdOfHandle(file, _O_RDONLY);
      if (m_fd < 0) {
        if (m_record) ::CloseHandle(static_cast<HANDLE>(m_record));
        m_record = nullptr;
        m_error = EMFILE;
        return LockResult::Failed;
      }
      return LockResult::Locked;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      m_error = ErrnoOf(error);
      ::CloseHandle(file);
      return LockResult::Failed;
    }
    m_holder = ReadHolder(file);
    // No record: the holder let go between the two looks; one more try.
    if (m_holder.pid != 0) break;
  }
  ::CloseHandle(file);
  return LockResult::Busy;
}

void CDeviceLock::Release() {
  if (m_fd < 0) return;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(win::HandleOfFd(m_fd), 0, 1, 0, &at);
  if (m_record) ::CloseHandle(static_cast<HANDLE>(m_record));
  m_record = nullptr;
  ::_close(m_fd);
  m_fd = -1;
}

}  // namespace orvane
