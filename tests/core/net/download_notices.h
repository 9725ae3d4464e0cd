// The served bodies and the notice recorder of the download tests, on every
// platform.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/http_download.h"

namespace orvane::test {

// Body bytes of the served files: position-dependent, so a shifted or
// repeated piece shows.
inline std::string Pattern(size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = char((i * 7 + i / 251) & 0xFF);
  return out;
}

// Records every notice of a download.
struct Notice {
  unsigned message;
  uint64_t wParam;
  int64_t lParam;
};

class NoticeRecorder : public IDownloadNotify {
 public:
  void Post(unsigned message, uint64_t wParam, int64_t lParam) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notices.push_back({message, wParam, lParam});
    m_cv.notify_all();
  }
  std::vector<Notice> All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notices;
  }
  std::vector<Notice> Of(unsigned message) {
    std::vector<Notice> out;
    for (const Notice& n : All())
      if (n.message == message) out.push_back(n);
    return out;
  }
  // Waits (bounded) until `pred` holds for the notices so far.
  template <typename Pred>
  bool WaitFor(Pred pred, int milliseconds = 5000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [&] { return pred(m_notices); });
  }
  bool WaitDone(int milliseconds = 5000) {
    return WaitFor(
        [](const std::vector<Notice>& v) {
          for (const Notice& n : v)
            if (n.message == WM_DOWNLOAD_DONE) return true;
          return false;
        },
        milliseconds);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Notice> m_notices;
};

}  // namespace orvane::test
