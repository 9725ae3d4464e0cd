/*
 * Turns digest bytes into lowercase hex, high nibble first, two characters per byte: 0xAB gives
 * "ab".
 */
#include "core/util/sha256.h"

namespace orvane {

std::string HexDigest(const uint8_t* digest, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace orvane
