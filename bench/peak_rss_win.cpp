// Peak memory of a child on Windows: its peak working set, asked through the
// process handle.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "core/util/wide_win.h"
#include "peak_rss.h"

int PeakRssMain(char**) { return 2; }  // one process measures the other directly here

long CliPeakRss(const std::string& image, const std::string& file, int wantExit) {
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
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &si, &pi);
  ::CloseHandle(nul);
  if (!started) return -1;
  // Asked while it runs too: Wine forgets the counters of a process that
  // has ended.
  SIZE_T peak = 0;
  auto look = [&] {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters) && counters.PeakWorkingSetSize > peak)
      peak = counters.PeakWorkingSetSize;
  };
  while (::WaitForSingleObject(pi.hProcess, 5) == WAIT_TIMEOUT) look();
  look();
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  if (peak == 0 || int(code) != wantExit) return -1;
  return long(peak / 1024);
}
