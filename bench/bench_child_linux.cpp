// A benchmark's child on Linux: posix_spawn, /proc for its memory.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bench_child.h"

// The process environment, passed unchanged to posix_spawn so the child inherits it.
extern char** environ;

CBenchChild::~CBenchChild() { Stop(); }

bool CBenchChild::Start(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  // argv only borrows the strings of `args`, so `args` must stay alive until posix_spawn returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout is created or emptied, owner-only (0600), so `out` holds just this run's
  // output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path to the program.
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  m_pid = started ? pid : -1;
  return started;
}

int CBenchChild::Wait() {
  if (m_pid < 0) return -1;
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  // A child killed by a signal, as after Stop's SIGTERM, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long CBenchChild::ResidentKiB() const {
  if (m_pid < 0) return -1;
  std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
  const std::string status(std::istreambuf_iterator<char>(in), {});
  const size_t at = status.find("VmRSS:");
  // Skips the 6 characters of "VmRSS:"; atol skips the blanks and stops at " kB", so "VmRSS:\t
  // 5120 kB" gives 5120. An unreadable file reads as empty and gives -1.
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

void CBenchChild::Stop() {
  if (m_pid < 0) return;
  kill(m_pid, SIGTERM);
  // Wait reaps the child and resets m_pid, so a second Stop does nothing.
  Wait();
}
