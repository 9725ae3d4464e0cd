// orvane-test-logind: a private bus with a stand-in for logind, for the
// command line's tests. Prints "bus: ADDRESS" when it is ready (or "no
// dbus-daemon" and exits 77), then one line per lock granted and released,
// until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>

#include "fake_logind.h"
#include "private_bus.h"

int main() {
  // Block the signals before any thread starts, so sigwait gets them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  orvane::test::PrivateBus bus;
  if (bus.Address().empty()) {
    std::printf("no dbus-daemon\n");
    return 77;
  }
  orvane::test::FakeLogind logind(bus.Address(), orvane::test::LogindMode::Grant, [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  if (!logind.Ok()) {
    std::printf("cannot serve the bus\n");
    return 1;
  }
  std::printf("bus: %s\n", bus.Address().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
