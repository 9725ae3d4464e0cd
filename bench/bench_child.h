// A program the benchmarks start and watch (the window of bench_gui), one
// file per platform.
#pragma once

#include <string>
#include <vector>

class CBenchChild {
 public:
  CBenchChild() = default;
  ~CBenchChild();
  CBenchChild(const CBenchChild&) = delete;
  CBenchChild& operator=(const CBenchChild&) = delete;

  // Starts args[0] with `args` (args[0] included), its stdout into the file
  // `out`, stderr discarded; false when it did not start.
  bool Start(const std::vector<std::string>& args, const std::string& out);
  // Waits for the end: the exit code, or -1 when it did not exit by itself.
  int Wait();
  // Resident memory now, in KiB (Linux: VmRSS; Windows: the working set), or
  // -1 when it cannot be asked.
  long ResidentKiB() const;
  // Ends it at once and waits for that.
  void Stop();

 private:
#ifdef _WIN32
  void* m_process = nullptr;
#else
  int m_pid = -1;
#endif
};
