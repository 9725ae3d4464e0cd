// The virtual device's image on Windows: a file mapping of the image shared
// by every process that opens it, so what one writes the others see at once
// and it stays in the file when the writer is killed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <utility>

#include "core/util/wide_win.h"
#include "sim/virtual_device.h"
#include "sim/virtual_image.h"

namespace orvane::sim {

namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = DWORD(std::min<size_t>(size, 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(file, data, chunk, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool FileIdentity(HANDLE file, uint64_t& volume, uint64_t& index) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

}  // namespace

void KillThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  for (;;) ::Sleep(INFINITE);
}

CVirtualDevice::~CVirtualDevice() {
  if (m_mapping) ::UnmapViewOfFile(m_mapping);
  if (m_imageFile != -1) ::CloseHandle(HANDLE(m_imageFile));
}

// Windows refuses to cut short a file that has a view, but a view of a file
// on a share can still fail under us; the size is looked at before each
// access as on every system.
bool CVirtualDevice::ImageWhole() const {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(HANDLE(m_imageFile), &size) && uint64_t(size.QuadPart) == m_mappingSize;
}

bool CVirtualDevice::ImageLoad(size_t at, uint8_t* dest, size_t length) const {
  if (!ImageWhole()) return false;
  std::memcpy(dest, m_memory + at, length);
  return true;
}

bool CVirtualDevice::ImageStore(size_t at, const uint8_t* src, size_t length) {
  if (!ImageWhole()) return false;
  std::memcpy(m_memory + at, src, length);
  return true;
}

bool CVirtualDevice::IsImageFile(int fd) const {
  uint64_t volume = 0, index = 0;
  const HANDLE h = win::HandleOfFd(fd);
  return !m_imagePath.empty() && h != INVALID_HANDLE_VALUE && FileIdentity(h, volume, index) &&
         volume == m_imageDev && index == m_imageIno;
}

bool CVirtualDevice::CreateImage(const std::string& path, std::string* error, bool* exists) const {
  if (exists) *exists = false;
  const std::array<uint8_t, kImageHeaderSize> header = ImageHeader(m_config);

  // A fresh file of our own beside the image (CREATE_NEW: never one that is
  // there already, nor a link), filled, then put in place whole.
  static std::atomic<uint32_t> counter{0};
  std::string tmp;
  Handle file;
  for (int attempt = 0; attempt < 100 && file.h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = path + "." + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
    file.h = ::CreateFileW(win::FilePath(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file.h == INVALID_HANDLE_VALUE) {
    if (error) *error = "cannot create an image beside " + path + ": " + win::ErrorText(::GetLastError());
    return false;
  }
  bool ok = WriteAll(file.h, header.data(), header.size());
  {
    std::lock_guard lock(m_mutex);
    ok = ok && WriteAll(file.h, m_memory, 2 * size_t(m_config.capacity));
  }
  DWORD why = ok ? 0 : ::GetLastError();
  ok = ::CloseHandle(std::exchange(file.h, INVALID_HANDLE_VALUE)) && ok;
  if (!ok) {
    if (error) *error = "cannot write " + tmp + ": " + win::ErrorText(why ? why : ::GetLastError());
    ::DeleteFileW(win::FilePath(tmp).c_str());
    return false;
  }
  // Never replace an image: a process may have it mapped, and would go on
  // writing into a file nobody sees (without MOVEFILE_REPLACE_EXISTING the
  // move fails when the name is taken).
  if (!::MoveFileExW(win::FilePath(tmp).c_str(), win::FilePath(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    why = ::GetLastError();
    ::DeleteFileW(win::FilePath(tmp).c_str());
    if (exists) *exists = why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS;
    if (error) *error = "cannot write " + path + ": " + win::ErrorText(why);
    return false;
  }
  return true;
}

std::unique_ptr<CVirtualDevice> CVirtualDevice::OpenImage(
    const std::string& path, std::string* error,
    const std::function<std::unique_ptr<CVirtualDevice>()>& makeNew) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<CVirtualDevice> {
    if (error) *error = path + ": " + why;
    return nullptr;
  };
  // Other processes share the image (and may rename or delete it); a link
  // at the name is opened as itself, never followed.
  auto open = [&] {
    return ::CreateFileW(win::FilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  Handle file;
  file.h = open();
  if (file.h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND && makeNew) {
    bool exists = false;
    std::string why;
    if (!makeNew()->CreateImage(path, &why, &exists) && !exists) {
      if (error) *error = why;
      return nullptr;
    }
    // Ours, or the one another process made at the same moment.
    file.h = open();
  }
  if (file.h == INVALID_HANDLE_VALUE) return fail(win::ErrorText(::GetLastError()));

  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.h, &info)) return fail("not a virtual device image");
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail("a link, not a virtual device image");
  std::array<uint8_t, kImageHeaderSize> header{};
  DWORD got = 0;
  const bool disk = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ::GetFileType(file.h) == FILE_TYPE_DISK;
  if (!disk || !::ReadFile(file.h, header.data(), DWORD(header.size()), &got, nullptr)) got = 0;
  LARGE_INTEGER fileSize{};
  if (!disk || !::GetFileSizeEx(file.h, &fileSize)) fileSize.QuadPart = 0;
  std::string why = "not a virtual device image";
  const auto config = CheckImage(std::span(header.data(), got), uint64_t(fileSize.QuadPart), &why);
  if (!config) return fail(why);
  const uint64_t size = ImageFileSize(config->capacity);
  Handle mapping;
  mapping.h = ::CreateFileMappingW(file.h, nullptr, PAGE_READWRITE, DWORD(size >> 32), DWORD(size), nullptr);
  if (!mapping.h) return fail("cannot map: " + win::ErrorText(::GetLastError()));
  void* view = ::MapViewOfFile(mapping.h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size_t(size));
  if (!view) return fail("cannot map: " + win::ErrorText(::GetLastError()));
  // The view keeps the mapping; the file's handle stays with the device, which
  // looks at the file's size through it.
  const uint64_t volume = info.dwVolumeSerialNumber;
  const uint64_t index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return std::unique_ptr<CVirtualDevice>(new CVirtualDevice(
      *config, view, size_t(size), intptr_t(std::exchange(file.h, INVALID_HANDLE_VALUE)), path, volume, index));
}

}  // namespace orvane::sim
