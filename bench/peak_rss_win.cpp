// Peak memory of a child on Windows: its peak working set, asked before the
// process handle is let go.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "core/util/wide_win.h"
#include "peak_rss.h"

int PeakRssMain(char**) { return 2; }  // one process measures the other directly here

long CliPeakRss(const std::string& image, const std::string& file, int wantExit) {
  // Each path is quoted so that spaces in it stay inside one argument.
  std::wstring command = L"\"" + orvane::win::Widen(ORVANE_CLI_PATH) + L"\" \"--virtual-device=" +
                         orvane::win::Widen(image) + L"\" update \"" + orvane::win::Widen(file) + L"\" --yes";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = nul;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  // CREATE_NO_WINDOW keeps a console from opening. Inheritance is on so the NUL handle reaches the
  // child as its standard handles.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &si, &pi);
  ::CloseHandle(nul);
  // NUL is closed before this check, so it is closed on both paths.
  if (!started) return -1;
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // Read after the process ended but before its handle is closed; the handle keeps the ended
  // process's counters readable.
  const bool measured = ::GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  // The exit code must match wantExit: 0 for a normal update, 1 for the refused file.
  if (!measured || int(code) != wantExit) return -1;
  // Peak bytes to KiB, rounded down.
  return long(counters.PeakWorkingSetSize / 1024);
}
