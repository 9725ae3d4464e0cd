// The inside of CHttpDownload shared by its platform backends: one
// download's state and the notices, the owner's side and the texts are
// common; each platform file supplies the URL parser, the target file and the
// transfer (http_download_linux.cpp: libcurl; http_download_win.cpp: WinINet).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/net/http_download.h"
#include "core/util/write_budget.h"

namespace orvane {

namespace net_detail {

constexpr const char* kDefaultUserAgent = "Update";
constexpr int kMaxCredentialPrompts = 3;
constexpr int kConnectTimeoutSeconds = 30;
constexpr int kStallSeconds = 60;  // no byte at all for this long ends the transfer
// The body of a 401/407 answer is read and dropped; a page, not a stream.
constexpr uint64_t kMaxDiscardedBytes = 1 << 20;

inline uint64_t NowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

template <typename... A>
std::string Format(const char* format, A... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return std::string();
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(size_t(n));
  return out;
}

struct ParsedUrl {
  std::string url, scheme, host, path;  // path: with the query
  int port = 0;
};

// Platform parts.
void GlobalInit();
bool ParseUrl(const std::string& text, ParsedUrl& out);
// Opens the target as Start does (the fail-if-exists check, a regular file
// only, emptied or cut to the resume offset) and makes the job that writes
// it. Empty text on success, else Start's error text.
std::string OpenTarget(const DownloadRequest& request, std::shared_ptr<CHttpDownload::Job>& job);
// The HTTP client's error (codes 1 to 4 without fileError) and a file error.
std::string ClientErrorText(int64_t code);
std::string FileErrorText(int64_t code);
// Codes a file error carries for the bounds of the request.
int64_t FileTooLargeCode();
int64_t NoSpaceCode();

}  // namespace net_detail

// One download: the request as configured, the transfer state of the
// downloading thread and the flags it shares with the owner. The thread holds
// it too, so a download left behind by Stop never touches a destroyed
// downloader.
struct CHttpDownload::Job {
  DownloadRequest request;
  std::string url;
  std::string userAgent;
  CredentialPrompt prompt;

  std::atomic<bool> abort{false};
  std::atomic<bool> finished{false};
  const std::atomic<bool>* stopFlag = nullptr;  // the owner's closing flag, polled

  // Turns a raised owner flag into an abort; true when the download is to end.
  bool Aborting() {
    if (stopFlag && stopFlag->load()) abort = true;
    return abort.load();
  }

  // The request's deadline and speed floor. One thread of the transfer looks
  // at them (libcurl's loop, WinINet's watcher); the bytes are counted where
  // they arrive.
  std::atomic<uint64_t> arrived{0};  // body bytes of every answer so far
  std::atomic<DownloadLimit> limitHit{DownloadLimit::None};
  uint64_t limitStart = 0, windowStart = 0, windowBytes = 0;

  bool HasLimits() const { return request.timeoutMs > 0 || request.minSpeed.On(); }
  // The limits count from here (the start of the transfer).
  void StartLimits() {
    limitStart = windowStart = net_detail::NowMs();
    windowBytes = arrived;
  }
  // The limit that has passed, noted for the outcome; else None, and
  // `untilNextMs` says when to look again.
  DownloadLimit CheckLimits(uint64_t& untilNextMs) {
    untilNextMs = UINT64_MAX;
    if (limitHit != DownloadLimit::None) return limitHit;
    const uint64_t now = net_detail::NowMs();
    if (request.timeoutMs > 0) {
      const uint64_t end = limitStart + uint64_t(request.timeoutMs);
      if (now >= end) return limitHit = DownloadLimit::Deadline;
      untilNextMs = end - now;
    }
    if (request.minSpeed.On()) {
      const uint64_t window = uint64_t(request.minSpeed.windowMs);
      if (now - windowStart >= window) {
        // What the floor asks of the time that passed (a late look asks more).
        const double due = double(request.minSpeed.bytesPerSecond) * double(now - windowStart) / 1000.0;
        if (double(arrived - windowBytes) < due) return limitHit = DownloadLimit::Speed;
        windowStart = now;
        windowBytes = arrived;
      }
      untilNextMs = std::min(untilNextMs, windowStart + window - now);
    }
    return DownloadLimit::None;
  }

  // Notices go out under this lock; once muted nothing more reaches the owner.
  mutable std::mutex postLock;
  bool muted = false;
  DownloadOutcome outcome;

  std::mutex waitLock;  // rate-limit pauses, cut short by Stop
  std::condition_variable waitCv;

  std::mutex endLock;
  std::condition_variable endCv;
  bool ended = false;

  // Transfer state, used only by the downloading thread.
  std::unique_ptr<WriteBudget> budget;  // of the accepted answer
  uint64_t bound = 0;                   // with a file error of the bounds
  int64_t boundCode = 0;                // that error: FileTooLargeCode() or NoSpaceCode()
  bool announced = false;
  uint64_t offset = 0;  // bytes kept in front of this download's data
  uint64_t contentLength = 0;
  bool lengthKnown = false;
  uint64_t startTick = 0, lastTick = 0;
  uint64_t received = 0, lastBytes = 0;
  uint32_t lastPercent = 0;

  virtual ~Job() = default;

  // The transfer, on the downloading thread; ends with Finish or OnError.
  virtual void Download() = 0;
  // Cuts short a wait of the transfer so it sees the abort flag (any thread).
  virtual void WakeTransfer() {}
  virtual void CloseTarget() = 0;
  // Closes and deletes the target.
  virtual void RemoveTarget() = 0;

  void Finish(uint32_t code) {
    CloseTarget();
    finished = true;
    PostDone(code, 0);
  }
  void OnError(int32_t stage, uint32_t code, bool fileError = false) {
    RemoveTarget();
    finished = true;
    PostDone(uint32_t(stage), int64_t(code), fileError);
  }

  // The percentage and, at most once a second, the rate; after each piece.
  void OnProgress() {
    if (lengthKnown) {
      const double whole = double(offset + contentLength);
      double percent = whole > 0 ? double(offset + received) * 100.0 / whole : 100.0;
      percent = std::clamp(percent, 0.0, 100.0);
      const uint32_t p = uint32_t(percent);
      if (p != lastPercent) {
        Post(WM_DOWNLOAD_STATUS, p, 0);
        lastPercent = p;
      }
    }
    const uint64_t now = net_detail::NowMs();
    if (now - lastTick <= 1000) return;
    const double rate = (double(received - lastBytes) / 1024.0) / (double(now - lastTick) / 1000.0);
    lastTick = now;
    lastBytes = received;
    // The notice carries 32 bits: a faster rate is shown as the largest one, not wrapped.
    const double scaled = std::clamp(rate * 100000.0, 0.0, double(UINT32_MAX));
    Post(WM_DOWNLOAD_PROGRESS, uint64_t(scaled), int64_t(received));
  }

  // Ahead of the allowed average (the piece just written not yet counted):
  // waits until the bytes so far would have taken their time at the maximum rate.
  void KeepRate() {
    if (request.maxRate <= 0.0) return;
    const uint64_t elapsed = net_detail::NowMs() - startTick;
    const double due = double(received) / request.maxRate;
    if (due > double(elapsed)) Pause(uint64_t(due - double(elapsed)));
  }

  // The state of an accepted answer: the size notice, the bounds, the counters.
  // False (with the bound noted) when the announced length is beyond them.
  // `fd` and `freeSpace` as WriteBudget takes them.
  bool BeginBody(int fd, FreeSpaceProbe freeSpace) {
    const uint64_t limit = request.maxBytes > offset ? request.maxBytes - offset : 0;
    budget = std::make_unique<WriteBudget>(limit, fd, std::move(freeSpace));
    if (lengthKnown && !budget->Fits(contentLength)) {
      OverBound(true);
      return false;
    }
    Post(WM_DOWNLOAD_SIZE, contentLength, int64_t(offset));
    startTick = lastTick = net_detail::NowMs();
    received = lastBytes = 0;
    lastPercent = 0;
    return true;
  }
  // Notes the bound that refused the body; returns the file error's code.
  int64_t OverBound(bool beforeFirstByte) {
    const bool space = budget->LastRefusal() == WriteBudget::Refusal::Space;
    bound = space ? budget->Bound() : request.maxBytes;
    announced = beforeFirstByte;
    boundCode = space ? net_detail::NoSpaceCode() : net_detail::FileTooLargeCode();
    return boundCode;
  }

  void Post(unsigned message, uint64_t wParam, int64_t lParam) {
    std::lock_guard<std::mutex> lock(postLock);
    if (!muted && request.owner) request.owner->Post(message, wParam, lParam);
  }
  void PostDone(uint32_t code, int64_t detail, bool fileError = false) {
    std::lock_guard<std::mutex> lock(postLock);
    outcome = DownloadOutcome{};
    outcome.done = true;
    outcome.code = code;
    outcome.detail = detail;
    outcome.fileError = fileError;
    outcome.bound = bound;
    outcome.announced = announced;
    if (code != kDownloadOk && code != kDownloadAborted && !fileError) {
      outcome.limit = limitHit;
      outcome.timeoutMs = request.timeoutMs;
      outcome.minSpeed = request.minSpeed;
    }
    if (!muted && request.owner) request.owner->Post(WM_DOWNLOAD_DONE, code, detail);
  }
  void Mute() {
    std::lock_guard<std::mutex> lock(postLock);
    muted = true;
  }
  void Wake() {
    WakeTransfer();
    std::lock_guard<std::mutex> lock(waitLock);
    waitCv.notify_all();
  }
  void Pause(uint64_t milliseconds) {
    std::unique_lock<std::mutex> lock(waitLock);
    // In slices, so a raised owner flag ends the pause soon too.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!Aborting() && std::chrono::steady_clock::now() < until)
      waitCv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                std::chrono::milliseconds(100), until - std::chrono::steady_clock::now()));
  }
  void MarkEnded() {
    std::lock_guard<std::mutex> lock(endLock);
    ended = true;
    endCv.notify_all();
  }
  bool WaitEnded(int milliseconds) {
    std::unique_lock<std::mutex> lock(endLock);
    return endCv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended; });
  }
  bool Ended() {
    std::lock_guard<std::mutex> lock(endLock);
    return ended;
  }
};

}  // namespace orvane
