// A D-Bus daemon of a test's own, so code that talks to system services can
// be tested against stand-ins without touching the machine's buses. Address()
// is empty when no dbus-daemon is installed; tests skip then.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::test {

class PrivateBus {
 public:
  PrivateBus() {
    const std::string daemon = FindDaemon();
    if (daemon.empty()) return;
    char config[] = "/tmp/orvane-bus-XXXXXX.conf";
    const int cfd = ::mkstemps(config, 5);
    if (cfd < 0) return;
    m_config = config;
    // Anyone may own and call anything, and nothing is started on demand: a
    // name is there only when the test put it there.
    const std::string text =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
        "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>\n"
        "</busconfig>\n";
    const bool written = ::write(cfd, text.data(), text.size()) == ssize_t(text.size());
    ::close(cfd);
    int out[2];
    if (!written || ::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string configArg = "--config-file=" + m_config;
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The daemon ends with us, even when a test is killed, and hears
      // SIGTERM even when we wait for it with sigwait.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::dup2(out[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);  // its notes about fd limits
      if (null >= 0) ::dup2(null, STDERR_FILENO);
      ::execl(daemon.c_str(), daemon.c_str(), configArg.c_str(), "--nofork", "--nopidfile", "--print-address=1",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
      ::close(out[0]);
      return;
    }
    m_pid = pid;
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (line.rfind("unix:", 0) == 0) m_address = line;
  }
  ~PrivateBus() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_config.empty()) ::unlink(m_config.c_str());
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& Address() const { return m_address; }

 private:
  static std::string FindDaemon() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string candidate = dirs.substr(start, end - start) + "/dbus-daemon";
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return {};
  }

  pid_t m_pid = -1;
  std::string m_config;
  std::string m_address;
};

}  // namespace orvane::test
