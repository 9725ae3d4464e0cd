// The virtual device's image on Linux: a shared mmap of the file.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "sim/virtual_device.h"
#include "sim/virtual_image.h"

namespace orvane::sim {

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

void KillThisProcess() {
  ::kill(::getpid(), SIGKILL);
  for (;;) ::pause();
}

CVirtualDevice::~CVirtualDevice() {
  if (m_mapping) ::munmap(m_mapping, m_mappingSize);
  if (m_imageFile >= 0) ::close(int(m_imageFile));
}

// The mapping is only read by the test harness (AreaBytes); the device itself
// reads and writes the file, so an image cut short fails a read or a write
// where a mapped page past the end would have killed the process.
bool CVirtualDevice::ImageWhole() const {
  struct stat st {};
  return ::fstat(int(m_imageFile), &st) == 0 && uint64_t(st.st_size) == m_mappingSize;
}

bool CVirtualDevice::ImageLoad(size_t at, uint8_t* dest, size_t length) const {
  off_t offset = off_t(kImageHeaderSize + at);
  while (length > 0) {
    const ssize_t n = ::pread(int(m_imageFile), dest, length, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // past the end: the image was cut short
    dest += n;
    length -= size_t(n);
    offset += n;
  }
  return true;
}

bool CVirtualDevice::ImageStore(size_t at, const uint8_t* src, size_t length) {
  // Writing past the end of a file cut short would grow it again, with holes.
  if (!ImageWhole()) return false;
  off_t offset = off_t(kImageHeaderSize + at);
  while (length > 0) {
    const ssize_t n = ::pwrite(int(m_imageFile), src, length, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    src += n;
    length -= size_t(n);
    offset += n;
  }
  return true;
}

bool CVirtualDevice::IsImageFile(int fd) const {
  struct stat st {};
  return !m_imagePath.empty() && ::fstat(fd, &st) == 0 && uint64_t(st.st_dev) == m_imageDev &&
         uint64_t(st.st_ino) == m_imageIno;
}

bool CVirtualDevice::CreateImage(const std::string& path, std::string* error, bool* exists) const {
  if (exists) *exists = false;
  const std::array<uint8_t, kImageHeaderSize> header = ImageHeader(m_config);

  // A fresh file of our own (O_EXCL: never one that is there already, nor a
  // link), filled, then put in place whole.
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot create an image beside " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, header.data(), header.size());
  {
    std::lock_guard lock(m_mutex);
    ok = ok && WriteAll(fd, m_memory, 2 * size_t(m_config.capacity));
  }
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    if (error) *error = "cannot write " + tmp + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  // Never replace an image: a process may have it mapped, and would go on
  // writing into a file nobody sees.
  int placed = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a second name fails the same way.
    placed = ::link(tmp.c_str(), path.c_str());
    const int linkError = errno;
    if (placed == 0) ::unlink(tmp.c_str());
    errno = linkError;
  }
  if (placed != 0) {
    const int why = errno;
    ::unlink(tmp.c_str());
    if (exists) *exists = why == EEXIST;
    if (error) *error = "cannot write " + path + ": " + std::strerror(why);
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
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno == ENOENT && makeNew) {
    bool exists = false;
    std::string why;
    if (!makeNew()->CreateImage(path, &why, &exists) && !exists) {
      if (error) *error = why;
      return nullptr;
    }
    // Ours, or the one another process made at the same moment.
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  if (fd < 0) return fail(errno == ELOOP ? "a link, not a virtual device image" : std::strerror(errno));

  struct stat st {};
  std::array<uint8_t, kImageHeaderSize> header{};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t got = regular ? ::pread(fd, header.data(), header.size(), 0) : -1;
  std::string why = "not a virtual device image";
  const auto config =
      CheckImage(std::span(header.data(), got > 0 ? size_t(got) : 0), regular ? uint64_t(st.st_size) : 0, &why);
  if (!config) {
    ::close(fd);
    return fail(why);
  }
  const uint64_t size = ImageFileSize(config->capacity);
  void* mapping = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int mapError = errno;
  if (mapping == MAP_FAILED) {
    ::close(fd);
    return fail(std::string("cannot map: ") + std::strerror(mapError));
  }
  return std::unique_ptr<CVirtualDevice>(new CVirtualDevice(*config, mapping, size_t(size), fd, path,
                                                            uint64_t(st.st_dev), uint64_t(st.st_ino)));
}

}  // namespace orvane::sim
