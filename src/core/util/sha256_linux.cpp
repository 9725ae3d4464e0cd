/*
 * Hashes an open descriptor from offset zero in 64 KiB pread chunks and turns nettle's digest into
 * hex through the shared HexDigest.
 */
#include "core/util/sha256.h"

#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orvane {

std::string Sha256OfFd(int fd, uint64_t* size) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), off_t(offset));
    if (n < 0) {
      // A read interrupted by a signal is retried at the same offset; any other error gives up the
      // hash.
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) break;
    sha256_update(&ctx, size_t(n), buffer.data());
    offset += uint64_t(n);
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  // The size reported is the count of bytes hashed, and it is set only on success.
  if (size) *size = offset;
  return HexDigest(digest, sizeof digest);
}

}  // namespace orvane
