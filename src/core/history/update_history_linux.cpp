// The update history's file on Linux: under $XDG_STATE_HOME (or beside the
// program in portable mode), appended with one write() under O_APPEND.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/history/data_folder.h"
#include "core/history/history_file.h"
#include "core/history/update_history.h"

namespace orvane {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::string& data) {
  // One write() for the whole line: with O_APPEND the line lands in one
  // piece after whatever is there. A short write (full disk) leaves a cut
  // line, which readers skip and the next append starts after.
  ssize_t n;
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  if (size_t(n) != data.size()) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultHistoryPath() {
  if (const std::string portable = PortableDataFolder(); !portable.empty()) return portable + "/history";
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is invalid and ignored.
  if (state && state[0] == '/') return std::string(state) + "/orvane/history";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/orvane/history";
  return {};
}

bool AppendHistoryLine(const std::string& path, const std::string& record, std::string* error) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error)) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = Errno("cannot open " + path);
    return false;
  }
  std::string line = record + "\n";
  // A line cut short earlier (a crash, a full disk) must not swallow this
  // (read access for the look at the last byte)
  // record: start on a line of our own.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
  }
  bool ok = WriteAll(fd, line);
  if (!ok && error) *error = Errno("cannot write " + path);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    if (error) *error = Errno("cannot sync " + path);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    if (error) *error = Errno("cannot close " + path);
  }
  return ok;
}

CHistoryFile::~CHistoryFile() {
  if (m_handle >= 0) ::close(int(m_handle));
}

bool CHistoryFile::Open(const std::string& path, std::string& error) {
  m_path = path;
  // Non-blocking: a FIFO planted at the name must not hold the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) error = Errno("cannot read " + path);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read " + path + ": not a regular file";
    ::close(fd);
    return false;
  }
  m_handle = fd;
  m_size = uint64_t(st.st_size);
  return true;
}

bool CHistoryFile::ReadAt(uint64_t offset, char* data, size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t n = ::pread(int(m_handle), data, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Errno("cannot read " + m_path);
      return false;
    }
    if (n == 0) {
      error = "cannot read " + m_path + ": it was cut shorter while it was read";
      return false;
    }
    data += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

}  // namespace orvane
