/*
 * Decodes the text fields of a storage descriptor or a sysfs attribute into a short printable
 * string. DecodeDescriptorString checks an offset into the descriptor and passes the bytes from
 * there on to DecodeDescriptorText. That function cuts the text at its first zero byte and tries
 * to read it as hexadecimal digit pairs. If that fails, it reads the text as plain printable
 * characters, then trims whitespace at both ends. Either reading keeps at most
 * kDescriptorTextBuffer - 1 characters.
 */
#include "core/device/eject.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace orvane {

namespace {

bool IsPrint(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hexadecimal digit pairs; nullopt when the text is not such a text.
std::optional<std::string> DecodeHexPairs(std::string_view text) {
  std::string out;
  bool stored0 = false;  // a completed 0 byte ends the text as a C string would
  unsigned byte = 0;
  bool half = false;
  for (unsigned char c : text) {
    // Whitespace counts as the digit 0, so "41  " decodes to 'A' followed by a zero byte that ends
    // the text, and the padding vanishes.
    if (IsSpace(c)) c = '0';
    const int digit = HexValue(static_cast<unsigned char>(std::tolower(c)));
    if (digit < 0) return std::nullopt;
    byte = (byte << 4 | unsigned(digit)) & 0xFF;
    half = !half;
    // Only completed pairs are stored, so the last digit of an odd-length text is dropped.
    if (half) continue;
    if (byte != 0 && !IsPrint(static_cast<unsigned char>(byte))) return std::nullopt;
    if (byte == 0) stored0 = true;
    // Pairs after a zero byte are still checked, so a later bad pair still rejects the hex
    // reading, but nothing more is stored.
    if (!stored0 && out.size() < kDescriptorTextBuffer - 1) out.push_back(char(byte));
    byte = 0;
  }
  return out;
}

std::string Trimmed(std::string s) {
  const bool allSpace = std::all_of(s.begin(), s.end(), [](char c) { return IsSpace(static_cast<unsigned char>(c)); });
  // An empty or all-whitespace string is returned as it is, which also keeps the two scans below
  // from running past either end.
  if (s.empty() || allSpace) return s;
  size_t b = 0, e = s.size();
  while (IsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string DecodeDescriptorText(std::string_view text) {
  // find gives npos when there is no zero byte, so min keeps the whole text.
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  std::optional<std::string> out = DecodeHexPairs(text);
  if (!out) {
    // The plain reading.
    out.emplace();
    for (unsigned char c : text) {
      if (!IsPrint(c)) return {};
      if (out->size() < kDescriptorTextBuffer - 1) out->push_back(char(c));
    }
  }
  return Trimmed(std::move(*out));
}

std::string DecodeDescriptorString(std::span<const uint8_t> descriptor, int64_t offset) {
  // Offset 0 means no text, and the upper check keeps p inside the descriptor.
  if (offset <= 0 || uint64_t(offset) >= descriptor.size()) return {};
  const auto* p = reinterpret_cast<const char*>(descriptor.data()) + offset;
  return DecodeDescriptorText(std::string_view(p, descriptor.size() - size_t(offset)));
}

}  // namespace orvane
