/*
 * Installs a handler for SIGINT and SIGTERM that calls Stop on the loop given to the constructor,
 * reached through a file-scope pointer. The previous dispositions are saved in Saved, and the
 * destructor puts them back before clearing the pointer.
 */
#include <signal.h>

#include "cli/stop_signal.h"

namespace orvane::cli {

namespace {

CDeviceEventLoop* g_loop = nullptr;

extern "C" void StopWatching(int) {
  if (g_loop) g_loop->Stop();
}

}  // namespace

struct StopOnInterrupt::Saved {
  struct sigaction oldInt {}, oldTerm {};
};

StopOnInterrupt::StopOnInterrupt(CDeviceEventLoop& loop) : m_saved(new Saved) {
  g_loop = &loop;
  struct sigaction sa {};
  sa.sa_handler = StopWatching;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &m_saved->oldInt);
  sigaction(SIGTERM, &sa, &m_saved->oldTerm);
}

StopOnInterrupt::~StopOnInterrupt() {
  sigaction(SIGINT, &m_saved->oldInt, nullptr);
  sigaction(SIGTERM, &m_saved->oldTerm, nullptr);
  g_loop = nullptr;
  delete m_saved;
}

}  // namespace orvane::cli
