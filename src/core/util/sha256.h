// SHA-256 of update files for the update history (libnettle on Linux, which
// the archive library already brings in; BCrypt on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// Lowercase hex digest of everything from the start of the open file `fd`
// (read with pread, so the file position is not moved). Empty on a read error.
std::string Sha256OfFd(int fd, uint64_t* size = nullptr);

// The lowercase hex form of a digest; both platforms' hashes end in it.
std::string HexDigest(const uint8_t* digest, size_t length);

}  // namespace orvane
