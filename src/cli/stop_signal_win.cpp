// The console's control events (Ctrl-C, Ctrl-Break, the window closed, the
// user logging off) arrive on a thread of their own; Stop() is safe there.
#include <windows.h>

#include <atomic>

#include "cli/stop_signal.h"

namespace orvane::cli {

namespace {

std::atomic<CDeviceEventLoop*> g_loop{nullptr};

BOOL WINAPI StopWatching(DWORD) {
  CDeviceEventLoop* loop = g_loop.load();
  if (!loop) return FALSE;
  loop->Stop();
  return TRUE;
}

}  // namespace

struct StopOnInterrupt::Saved {};

StopOnInterrupt::StopOnInterrupt(CDeviceEventLoop& loop) : m_saved(nullptr) {
  g_loop = &loop;
  ::SetConsoleCtrlHandler(StopWatching, TRUE);
}

StopOnInterrupt::~StopOnInterrupt() {
  ::SetConsoleCtrlHandler(StopWatching, FALSE);
  g_loop = nullptr;
}

}  // namespace orvane::cli
