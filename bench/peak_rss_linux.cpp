// Peak memory of a child on Linux: wait4's rusage.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "peak_rss.h"

extern char** environ;

// `bench_update --peak-rss PROGRAM ARGS...` runs PROGRAM (its output to
// /dev/null) and prints "EXIT PEAK_RSS_KIB". A child's peak resident memory
// counts the memory of the process it was started from, so the measured
// program is started from this small fresh process, not from the benchmark
// after it has run a whole job.
int PeakRssMain(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 1;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}

// Peak resident memory in KiB of `orvane-cli update FILE --yes` on the image,
// or -1 when it did not end with `wantExit`.
long CliPeakRss(const std::string& image, const std::string& file, int wantExit) {
  const std::string imageArg = "--virtual-device=" + image;
  const char* args[] = {"/proc/self/exe", "--peak-rss", ORVANE_CLI_PATH, imageArg.c_str(), "update",
                        file.c_str(),     "--yes",      nullptr};
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char**>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char line[64] = {};
  size_t got = 0;
  for (ssize_t n; spawned == 0 && got < sizeof line - 1 && (n = read(out[0], line + got, sizeof line - 1 - got)) > 0;)
    got += size_t(n);
  close(out[0]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  int exitCode = -1;
  long rss = -1;
  if (std::sscanf(line, "%d %ld", &exitCode, &rss) != 2 || exitCode != wantExit) return -1;
  return rss;
}


