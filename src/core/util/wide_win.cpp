/*
 * Converts between UTF-8 and UTF-16 with the two-pass Windows calls (measure, then fill), shapes
 * paths for the wide file functions, renders system error text, maps C runtime descriptors to
 * handles and back, and quotes command-line words. Widen and Narrow feed FilePath and ErrorText.
 */
#include "core/util/wide_win.h"

#include <fcntl.h>
#include <io.h>

#include <vector>

namespace orvane::win {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first pass, with no buffer, only measures the result in UTF-16 units.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring FilePath(std::string_view utf8) {
  std::wstring path = Widen(utf8);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\?\\", 0) == 0) return path;
  // The long form takes no relative parts: resolve them first.
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  // A result of n or more means the full path did not fit the measured buffer; the unresolved path
  // is used then.
  if (got == 0 || got >= n) return path;
  full.resize(got);
  // A UNC path \\server\share\x becomes \\?\UNC\server\share\x; a drive path C:\x becomes
  // \\?\C:\x.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) text = Narrow(std::wstring_view(buffer, n));
  if (buffer) ::LocalFree(buffer);
  // Strips the trailing line break, blanks and full stop, then turns inner line breaks into blanks
  // so the text stays on one line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  // When the system gives no text, the number alone is shown, e.g. "error 1234".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

HANDLE HandleOfFd(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int FdOfHandle(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  // On failure the handle is closed here, so the caller does not own it after the call either way.
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

void AppendCommandWord(std::wstring& line, std::wstring_view word) {
  if (!line.empty()) line += L' ';
  // A non-empty word without blanks, tabs or quotes goes in bare; an empty word still becomes "".
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring_view::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t slashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++slashes;
    } else {
      // Backslashes are counted and written once the next character is known: before a quote they
      // are doubled plus one that escapes it, so a\"b becomes a\\\"b; elsewhere they stay as they
      // are.
      line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
      slashes = 0;
    }
    if (c != L'\\') line += c;
  }
  line.append(slashes * 2, L'\\');
  line += L'"';
}

}  // namespace orvane::win
