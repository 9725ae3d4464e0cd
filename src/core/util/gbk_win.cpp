// GBK through the system's code page 936. Code page 936 also gives 0x80 (the
// euro sign) and 0xFF meanings GBK does not have; both are refused here, so
// a device text reads the same on every system.
#include <windows.h>

#include <cstdio>

#include "core/util/gbk.h"

namespace orvane {

namespace {

constexpr UINT kGbk = 936;

bool IsLead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrail(uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// One GBK character (one or two bytes) to UTF-8; false when the system has no
// character for it.
bool Decode(std::string_view bytes, std::string& out) {
  wchar_t wide[2];
  const int n = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), wide, 2);
  if (n <= 0) return false;
  char utf8[8];
  const int m = ::WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, nullptr, nullptr);
  if (m <= 0) return false;
  out.append(utf8, size_t(m));
  return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  size_t i = 0;
  while (i < gbk.size()) {
    const uint8_t b = uint8_t(gbk[i]);
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    if (IsLead(b) && i + 1 < gbk.size() && IsTrail(uint8_t(gbk[i + 1])) && Decode(gbk.substr(i, 2), out)) {
      i += 2;
      continue;
    }
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    out += esc;
    ++i;
  }
  return out;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(), n);
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;  // beyond the BMP: no GBK form
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int m = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, sizeof bytes, nullptr,
                                        &usedDefault);
    if (m != 2 || usedDefault || !IsLead(uint8_t(bytes[0])) || !IsTrail(uint8_t(bytes[1]))) return std::nullopt;
    out.append(bytes, 2);
  }
  return out;
}

}  // namespace orvane
