/*
 * Supports reporting who holds the device's lock on Linux. FindFlockHolder searches text in the
 * /proc/locks format for a process holding a FLOCK on a given device and inode. ProcessProgramName
 * turns a pid into a short, printable program name read from a proc tree, using ReadSmallFile for
 * bounded reads. DeviceBusyText builds the message shown to the user from the holder.
 */
#include "core/device/device_lock.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace orvane {

namespace {

constexpr size_t kMaxProgramName = 64;

}  // namespace

// Reads at most `limit` bytes. A missing or unreadable file gives an empty string, and a shorter
// file comes back whole.
std::string ReadSmallFile(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(limit, '\0');
  in.read(text.data(), std::streamsize(limit));
  text.resize(size_t(in.gcount()));
  return text;
}

namespace {

// The whole of `text` as a number in `base`; false for anything else.
template <typename T>
bool WholeNumber(std::string_view text, int base, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Rejects empty text and any trailing characters.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// An entry matching the device numbers and the inode wins, the last such line if there are
// several. Otherwise a single line carrying the inode under any device numbers is accepted, and no
// match or an ambiguous one returns 0. For example, searching 08:02 with inode 1234567 on both
// fe:00 and 08:01 finds two candidates and returns 0.
int FindFlockHolder(std::string_view procLocks, uint32_t devMajor, uint32_t devMinor, uint64_t inode) {
  int exact = 0, sameInode = 0, sameInodeCount = 0;
  std::istringstream lines{std::string(procLocks)};
  std::string line;
  while (std::getline(lines, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234567 0 EOF"; waiters carry "->"
    // after the number and hold nothing.
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // On waiter lines "->" occupies f[1], so they fail this test.
    if (f.size() < 6 || f[1] != "FLOCK") continue;
    int pid = 0;
    if (!WholeNumber(f[4], 10, pid) || pid <= 0) continue;
    // MAJOR:MINOR:INODE, the device numbers in hexadecimal.
    const std::string_view id = f[5];
    const size_t c1 = id.find(':');
    if (c1 == std::string_view::npos) continue;
    const size_t c2 = id.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    uint32_t maj = 0, min = 0;
    uint64_t ino = 0;
    // The inode is parsed as decimal, while the device numbers are hexadecimal.
    if (!WholeNumber(id.substr(0, c1), 16, maj) || !WholeNumber(id.substr(c1 + 1, c2 - c1 - 1), 16, min) ||
        !WholeNumber(id.substr(c2 + 1), 10, ino) || ino != inode)
      continue;
    if (maj == devMajor && min == devMinor) exact = pid;
    sameInode = pid;
    ++sameInodeCount;
  }
  if (exact) return exact;
  return sameInodeCount == 1 ? sameInode : 0;
}

std::string ProcessProgramName(int pid, const std::string& procRoot) {
  if (pid <= 0) return {};
  const std::string dir = procRoot + "/" + std::to_string(pid);
  std::string name = ReadSmallFile(dir + "/cmdline", 4096);
  // cmdline holds NUL-separated arguments, and only the first is kept, without its directory. For
  // example, "/usr/bin/foo\0--x" gives "foo".
  name = name.substr(0, name.find('\0'));
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // An empty or unreadable cmdline falls back to comm, with trailing newlines and NULs removed.
  if (name.empty()) {
    name = ReadSmallFile(dir + "/comm", 256);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  }
  // Another process's name is its own business: no control characters reach
  // a terminal through it, and no byte sequence cut in half.
  if (name.size() > kMaxProgramName) {
    size_t cut = kMaxProgramName;
    while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  for (char& c : name)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = '?';
  return name;
}

// With pid 4242 and program "foo" the holder reads "foo (process 4242)". With no program name it
// reads "process 4242", and with no pid it reads "another program".
std::string DeviceBusyText(const LockHolder& holder) {
  std::string who = "another program";
  if (holder.pid > 0 && holder.program.empty())
    who = "process " + std::to_string(holder.pid);
  else if (holder.pid > 0)
    who = holder.program + " (process " + std::to_string(holder.pid) + ")";
  return "the device is in use by " + who + "; one program at a time may use it";
}

}  // namespace orvane
