/*
 * Makes scratch folders under the user's temporary path, named by process id and a process-wide
 * counter, and for a ScopedRuntimeDir's life points TMP and TEMP at one, afterwards putting back
 * the old values or removing variables that were absent. HostPath maps the build machine's
 * absolute paths onto Wine's drive Z:.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "core/util/wide_win.h"
#include "scratch_dir.h"

namespace orvane::test {

namespace {

// False when the variable is unset or empty (n is 0) or longer than the buffer, where
// GetEnvironmentVariableW returns the size it would need instead.
bool GetEnv(const wchar_t* name, std::wstring& value) {
  wchar_t buffer[32768];
  const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
  if (n == 0 || n >= 32768) return false;
  value.assign(buffer, n);
  return true;
}

}  // namespace

std::string MakeScratchDir() {
  // The counter keeps one process's folders apart: process 412 gets orvane-net-412-0, then
  // orvane-net-412-1.
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) return std::string();
  const std::string dir = win::Narrow(std::wstring_view(base, n)) + "orvane-net-" +
                          std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
  if (!::CreateDirectoryW(win::FilePath(dir).c_str(), nullptr)) return std::string();
  RemoveAtExit(dir);
  return dir;
}

ScopedRuntimeDir::ScopedRuntimeDir() : m_dir(MakeScratchDir()) {
  std::wstring old;
  m_hadOld = GetEnv(L"TMP", old);
  m_old = win::Narrow(old);
  m_hadOldTemp = GetEnv(L"TEMP", old);
  m_oldTemp = win::Narrow(old);
  const std::wstring dir = win::Widen(m_dir);
  ::SetEnvironmentVariableW(L"TMP", dir.c_str());
  ::SetEnvironmentVariableW(L"TEMP", dir.c_str());
}

ScopedRuntimeDir::~ScopedRuntimeDir() {
  ::SetEnvironmentVariableW(L"TMP", m_hadOld ? win::Widen(m_old).c_str() : nullptr);
  ::SetEnvironmentVariableW(L"TEMP", m_hadOldTemp ? win::Widen(m_oldTemp).c_str() : nullptr);
}

std::string ScopedRuntimeDir::PrivateDir() const { return m_dir + "\\orvane\\"; }

std::string HostPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string out = "Z:" + path;  // Wine shows the build machine's root as drive Z:
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

}  // namespace orvane::test
