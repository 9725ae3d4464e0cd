// SHA-256 through the system's BCrypt provider.
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "core/util/sha256.h"
#include "core/util/wide_win.h"

namespace orvane {

namespace {

// Closes the provider on each return from Sha256OfFd, the early ones included.
struct AlgHandle {
  BCRYPT_ALG_HANDLE h = nullptr;
  ~AlgHandle() {
    if (h) ::BCryptCloseAlgorithmProvider(h, 0);
  }
};
struct HashHandle {
  BCRYPT_HASH_HANDLE h = nullptr;
  ~HashHandle() {
    if (h) ::BCryptDestroyHash(h);
  }
};

// NTSTATUS values of zero or above count as success, negative ones as failure.
bool Ok(NTSTATUS status) { return status >= 0; }

}  // namespace

std::string Sha256OfFd(int fd, uint64_t* size) {
  const HANDLE file = win::HandleOfFd(fd);
  if (file == INVALID_HANDLE_VALUE) return {};
  // alg is declared before hash, so destruction runs in reverse: the hash object goes before the
  // provider that made it is closed.
  AlgHandle alg;
  HashHandle hash;
  if (!Ok(::BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Ok(::BCryptCreateHash(alg.h, &hash.h, nullptr, 0, nullptr, 0, 0)))
    return {};
  // Reads at explicit offsets; a synchronous handle still moves its file
  // pointer, so it is put back afterwards, as the caller left it.
  LARGE_INTEGER saved{}, zero{};
  // When the current position cannot be read, it is not put back either.
  const bool havePosition = ::SetFilePointerEx(file, zero, &saved, FILE_CURRENT) != 0;
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t offset = 0;
  bool ok = true;
  for (;;) {
    // Each read names its own offset, split into the low and high 32 bits of the 64-bit position.
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(file, buffer.data(), DWORD(buffer.size()), &n, &at)) {
      // A read that fails with end-of-file ends the loop as success; any other error fails the
      // whole hash.
      ok = ::GetLastError() == ERROR_HANDLE_EOF;
      break;
    }
    // A read of zero bytes at the end of a synchronous file also ends the loop.
    if (n == 0) break;
    if (!Ok(::BCryptHashData(hash.h, buffer.data(), n, 0))) {
      ok = false;
      break;
    }
    offset += n;
  }
  // The position is restored before the error checks, so a failed hash leaves it as the caller had
  // it too.
  if (havePosition) ::SetFilePointerEx(file, saved, nullptr, FILE_BEGIN);
  uint8_t digest[32];
  if (!ok || !Ok(::BCryptFinishHash(hash.h, digest, sizeof digest, 0))) return {};
  if (size) *size = offset;
  return HexDigest(digest, sizeof digest);
}

}  // namespace orvane
