// Windows text and path helpers: the engine keeps UTF-8 strings, the system
// takes UTF-16. Every name a user picks may hold Chinese characters, so only
// the wide (W) functions are called, never the code page ones.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace orvane::win {

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// A path for the wide file functions: '/' turned into '\', and a full path
// longer than MAX_PATH given the "\\?\" form (relative paths made full first),
// so that deep folders and long names open like short ones.
std::wstring FilePath(std::string_view utf8);

// The system's text for an error code (GetLastError), as UTF-8 on one line.
std::string ErrorText(DWORD code);

// Appends `word` to a command line (after a blank unless `line` is empty) so
// that the C runtime's parser (CommandLineToArgvW) reads it back as it is:
// quoted when it holds blanks or is empty, backslashes before a quote doubled.
void AppendCommandWord(std::wstring& line, std::wstring_view word);

// The Win32 handle of a C runtime descriptor; INVALID_HANDLE_VALUE for a bad one.
HANDLE HandleOfFd(int fd);

// A descriptor of the C runtime that owns `handle` (closed with close());
// -1, and the handle closed, when the runtime cannot take it.
int FdOfHandle(HANDLE handle, int flags);

}  // namespace orvane::win
