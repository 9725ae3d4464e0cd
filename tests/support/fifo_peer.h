// The other end of a fifo put where a file is expected. Code that opens such
// a fifo as a file blocks in open() until a peer comes; this peer comes, so
// that such code goes on and its test fails instead of hanging for good.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace orvane::test {

class FifoPeer {
 public:
  // Writer: feeds `feed` to the first reader that opens the fifo, then
  // closes. Reader: after `delay`, reads whatever a writer sends until it
  // closes.
  enum class End { Writer, Reader };

  FifoPeer(std::string path, End end, std::string feed = {},
           std::chrono::milliseconds delay = std::chrono::milliseconds(300))
      : m_path(std::move(path)), m_thread([this, end, feed, delay] {
          if (end == End::Writer)
            Write(feed);
          else
            Read(delay);
        }) {}
  ~FifoPeer() {
    m_done = true;
    m_thread.join();
  }
  FifoPeer(const FifoPeer&) = delete;
  FifoPeer& operator=(const FifoPeer&) = delete;

 private:
  void Write(const std::string& feed) {
    while (!m_done) {
      // Succeeds only while a reader waits in open().
      const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      ::fcntl(fd, F_SETFL, 0);
      ssize_t ignored = ::write(fd, feed.data(), feed.size());
      (void)ignored;
      ::close(fd);
      return;
    }
  }
  void Read(std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!m_done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_done) return;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  }

  std::string m_path;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace orvane::test
