// The platform side of the update history: where it lives, the append of one
// line and the read of the whole file. The records themselves are shared.
#pragma once

#include <string>

namespace orvane {

// Appends `line` and a line break to the file at `path` (its folders made
// when missing) so that the line lands whole after whatever is there, and
// starts on a line of its own after a line cut short; synced before true.
bool AppendHistoryLine(const std::string& path, const std::string& line, std::string* error);

// The file into `data`. A missing file is no error (true, no data); false
// with `error` when it cannot be read or is not a regular file (`data` then
// holds what was read before the error).
bool ReadHistoryFile(const std::string& path, std::string& data, std::string& error);

}  // namespace orvane
