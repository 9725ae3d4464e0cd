// A benchmark's child on Windows: CreateProcessW, its working set through the
// process handle.
#include <windows.h>
#include <psapi.h>

#include "bench_child.h"
#include "core/util/wide_win.h"

CBenchChild::~CBenchChild() { Stop(); }

bool CBenchChild::Start(const std::vector<std::string>& args, const std::string& out) {
  std::wstring command;
  // Each argument is appended as one word of a single command line, the form CreateProcessW takes.
  for (const std::string& a : args) orvane::win::AppendCommandWord(command, orvane::win::Widen(a));
  // Inheritable, so that with bInheritHandle TRUE below the child receives these handles as its
  // standard handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // CREATE_ALWAYS empties an existing file, so `out` holds only this run's output.
  const HANDLE file = ::CreateFileW(orvane::win::Widen(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = file;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  // The process is created only when both handles opened; the && stops at the first failure.
  const bool started = file != INVALID_HANDLE_VALUE && nul != INVALID_HANDLE_VALUE &&
                       ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The child holds its own inherited copies, so the parent's copies are closed whether or not it
  // started.
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!started) return false;
  ::CloseHandle(pi.hThread);
  // Only the process handle is kept; Wait, ResidentKiB and Stop all use it, and Wait closes it.
  m_process = pi.hProcess;
  return true;
}

int CBenchChild::Wait() {
  if (!m_process) return -1;
  ::WaitForSingleObject(m_process, INFINITE);
  DWORD code = 0;
  const bool got = ::GetExitCodeProcess(m_process, &code);
  ::CloseHandle(m_process);
  m_process = nullptr;
  // If the exit code cannot be read, -1 is returned; the handle is closed either way.
  return got ? int(code) : -1;
}

long CBenchChild::ResidentKiB() const {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!m_process || !::GetProcessMemoryInfo(m_process, &counters, sizeof counters)) return -1;
  // Bytes to KiB, rounded down: 52428800 bytes gives 51200.
  return long(counters.WorkingSetSize / 1024);
}

void CBenchChild::Stop() {
  if (!m_process) return;
  ::TerminateProcess(m_process, 1);
  // Wait blocks until the process has ended, then closes the handle and clears m_process.
  Wait();
}
