// The platform side of the update history: where it lives, the append of one
// line and reading the file in pieces. The records themselves are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// Appends `line` and a line break to the file at `path` (its folders made
// when missing) so that the line lands whole after whatever is there, and
// starts on a line of its own after a line cut short; synced before true.
bool AppendHistoryLine(const std::string& path, const std::string& line, std::string* error);

// The history file open for reading, a piece at a time from anywhere in it,
// so a long history is read from its end without holding all of it.
class CHistoryFile {
 public:
  CHistoryFile() = default;
  ~CHistoryFile();
  CHistoryFile(const CHistoryFile&) = delete;
  CHistoryFile& operator=(const CHistoryFile&) = delete;

  // False for a missing file (with `error` empty), and with `error` when it
  // cannot be read or is not a regular file. The size is taken here: lines
  // appended later are not read.
  bool Open(const std::string& path, std::string& error);
  uint64_t Size() const { return m_size; }
  // Exactly `size` bytes from `offset`; false with `error` otherwise (a file
  // cut shorter meanwhile).
  bool ReadAt(uint64_t offset, char* data, size_t size, std::string& error);

 private:
  intptr_t m_handle = -1;
  uint64_t m_size = 0;
  std::string m_path;
};

}  // namespace orvane
