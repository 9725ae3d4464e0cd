// The libcurl side of CHttpDownload: the URL parser, the target file and
// the transfer.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/net/http_download_job.h"

namespace orvane {

namespace {

using namespace net_detail;

// Larger pieces than a page: one file write per piece, and the fewer calls the
// closer we stay to the speed of the connection.
constexpr long kReceiveBufferSize = 256 * 1024;

bool ParseCurlUrl(const std::string& text, ParsedUrl& out) {
  CURLU* h = curl_url();
  if (!h) return false;
  bool ok = curl_url_set(h, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
  auto get = [&](CURLUPart part, unsigned flags, std::string& into) {
    char* s = nullptr;
    if (curl_url_get(h, part, &s, flags) == CURLUE_OK && s) into = s;
    curl_free(s);
  };
  if (ok) {
    get(CURLUPART_URL, 0, out.url);
    get(CURLUPART_SCHEME, 0, out.scheme);
    get(CURLUPART_HOST, 0, out.host);
    get(CURLUPART_PATH, 0, out.path);
    std::string query, port;
    get(CURLUPART_QUERY, 0, query);
    if (!query.empty()) out.path += "?" + query;
    get(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
    out.port = port.empty() ? 0 : std::atoi(port.c_str());
    ok = !out.url.empty() && !out.host.empty();
  }
  curl_url_cleanup(h);
  return ok;
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= size_t(n);
  }
  return true;
}

}  // namespace

// The libcurl transfer of one download, into the descriptor of its target.
struct CurlJob final : CHttpDownload::Job {
  int fd = -1;

  std::mutex handleLock;  // guards `multi` against Stop's wake-up
  CURLM* multi = nullptr;

  CURL* easy = nullptr;
  bool accepted = false;    // the status was accepted and the size posted
  bool discarding = false;  // a 401/407 body being drained
  uint64_t discarded = 0;
  int writeErrno = 0;

  ~CurlJob() override { CloseTarget(); }

  void Download() override;
  void WakeTransfer() override {
    std::lock_guard<std::mutex> lock(handleLock);
    if (multi) curl_multi_wakeup(multi);
  }
  void CloseTarget() override {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void RemoveTarget() override {
    CloseTarget();
    ::unlink(request.targetPath.c_str());
  }
  bool Accept();
  bool SetOptions(CURLcode& rc);
  CURLcode Transfer();

  static size_t WriteCallback(char* data, size_t size, size_t count, void* user);
};

bool CurlJob::Accept() {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status == 200 && offset > 0) {
    // The server ignored the range and sends the whole file: start it again
    // from the first byte rather than appending it after the kept part.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
      writeErrno = errno;
      return false;
    }
    offset = 0;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  lengthKnown = length >= 0;
  contentLength = lengthKnown ? uint64_t(length) : 0;
  if (!BeginBody(fd, request.freeSpace)) {
    writeErrno = int(boundCode);
    return false;
  }
  accepted = true;
  return true;
}

size_t CurlJob::WriteCallback(char* data, size_t size, size_t count, void* user) {
  CurlJob* job = static_cast<CurlJob*>(user);
  const size_t length = size * count;
  if (job->abort) return 0;
  job->arrived += length;
  if (!job->accepted && !job->discarding) {
    long status = 0;
    curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 401 || status == 407)
      job->discarding = true;
    else if (status != 200 && status != 206)
      return 0;  // refused; the status is reported once the transfer has ended
    else if (!job->Accept())
      return 0;
  }
  if (job->discarding) {
    job->discarded += length;
    return job->discarded > kMaxDiscardedBytes ? 0 : length;
  }
  if (!job->budget->Take(length)) {
    job->writeErrno = int(job->OverBound(false));  // an endless body ends here
    return 0;
  }
  if (!WriteAll(job->fd, data, length)) {
    job->writeErrno = errno;
    return 0;
  }
  if (job->request.maxRate > 0.0) {
    job->KeepRate();
    if (job->abort) return 0;
  }
  job->received += length;
  job->OnProgress();
  return length;
}

bool CurlJob::SetOptions(CURLcode& rc) {
  const DownloadRequest& r = request;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  rc = CURLE_OK;
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, userAgent.c_str());
  set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  // An update must not come from whoever sits on the network path.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Under a rate limit, pieces of about an eighth of a second keep the pace even.
  long buffer = kReceiveBufferSize;
  if (r.maxRate > 0.0) buffer = long(std::clamp(r.maxRate * 1000.0 / 8.0, 1024.0, double(buffer)));
  set(CURLOPT_BUFFERSIZE, buffer);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // The request's deadline and speed floor are watched by Transfer, so an
  // outcome can say which ended it.
  set(CURLOPT_WRITEFUNCTION, &CurlJob::WriteCallback);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  if (r.resumeOffset != 0) {
    const std::string range = std::to_string(r.resumeOffset) + "-";
    set(CURLOPT_RANGE, range.c_str());  // the option copies the text
  }
  if (r.accessType == 1) {
    set(CURLOPT_PROXY, "");  // direct, whatever the environment says
  } else if (r.accessType == 2) {
    set(CURLOPT_PROXY, r.proxyServer.c_str());
    set(CURLOPT_NOPROXY, "");
  }
  if (!r.proxyUserName.empty()) {
    set(CURLOPT_PROXYUSERNAME, r.proxyUserName.c_str());
    set(CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
    set(CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
  }
  if (!r.serverUserName.empty()) {
    set(CURLOPT_USERNAME, r.serverUserName.c_str());
    set(CURLOPT_PASSWORD, r.serverPassword.c_str());
    set(CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
  }
  return rc == CURLE_OK;
}

CURLcode CurlJob::Transfer() {
  accepted = false;
  discarding = false;
  discarded = 0;
  writeErrno = 0;
  bound = 0;
  announced = false;
  offset = request.resumeOffset;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  int running = 1;
  for (;;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (Aborting() || running == 0) break;
    uint64_t untilNext = UINT64_MAX;
    if (CheckLimits(untilNext) != DownloadLimit::None) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // Stop wakes the poll, so an abort is seen at once even on a silent
    // connection; an owner's flag is looked at every 100 ms, the limits when
    // they come due.
    const int waitMs = int(std::clamp<uint64_t>(untilNext, 1, stopFlag ? 100 : 1000));
    if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy && limitHit == DownloadLimit::None)
      result = msg->data.result;
  curl_multi_remove_handle(multi, easy);
  return result;
}

void CurlJob::Download() {
  easy = curl_easy_init();
  CURLM* m = curl_multi_init();
  struct curl_slist* headers = nullptr;
  auto release = [&] {
    {
      std::lock_guard<std::mutex> lock(handleLock);
      multi = nullptr;
    }
    if (m) curl_multi_cleanup(m);
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    curl_slist_free_all(headers);
  };
  if (!easy || !m) {
    OnError(1, CURLE_FAILED_INIT);
    release();
    return;
  }
  if (request.accessType < 0 || request.accessType > 2) {
    OnError(1, CURLE_BAD_FUNCTION_ARGUMENT);
    release();
    return;
  }
  CURLcode rc = CURLE_OK;
  // Always the server's copy, never a cache's.
  headers = curl_slist_append(headers, "Pragma: no-cache");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  if (!headers || !SetOptions(rc) || curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) != CURLE_OK) {
    OnError(1, rc != CURLE_OK ? rc : CURLE_OUT_OF_MEMORY);
    release();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(handleLock);
    multi = m;
  }

  StartLimits();
  for (int prompts = 0;; ++prompts) {
    if (abort) break;
    const CURLcode result = Transfer();
    if (abort) break;
    if (writeErrno != 0) {
      OnError(3, uint32_t(writeErrno), true);
      release();
      return;
    }
    if (accepted) {
      if (result != CURLE_OK)
        OnError(3, result);
      else
        Finish(kDownloadOk);
      release();
      return;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) {
      OnError(result == CURLE_WEIRD_SERVER_REPLY ? 4 : 2, result != CURLE_OK ? result : CURLE_GOT_NOTHING);
      release();
      return;
    }
    if (status == 401 || status == 407) {
      const bool proxy = status == 407;
      const bool ask = (proxy ? (request.proxyUserName.empty() && request.promptProxyCredentials)
                              : (request.serverUserName.empty() && request.promptServerCredentials)) &&
                       limitHit == DownloadLimit::None;
      std::string user, password;
      if (ask && prompt && prompts < kMaxCredentialPrompts && prompt(proxy, user, password) &&
          !abort) {
        // Send again with what the user gave.
        const bool set = proxy
            ? curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY)) == CURLE_OK
            : curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY)) == CURLE_OK;
        if (set) continue;
      }
      if (abort) break;
      // Unanswered credentials are a refusal, not an empty success.
      OnError(5, uint32_t(status));
      release();
      return;
    }
    if (status != 200 && status != 206) {
      OnError(5, uint32_t(status));
      release();
      return;
    }
    // Accepted status without a single body byte.
    if (!Accept()) {
      OnError(3, uint32_t(writeErrno), true);
    } else if (result != CURLE_OK) {
      OnError(3, result);
    } else {
      Finish(kDownloadOk);
    }
    release();
    return;
  }
  // Aborted: the bytes written so far stay.
  Finish(kDownloadAborted);
  release();
}

namespace net_detail {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ParseUrl(const std::string& text, ParsedUrl& out) { return ParseCurlUrl(text, out); }

std::string OpenTarget(const DownloadRequest& request, std::shared_ptr<CHttpDownload::Job>& out) {
  const std::string& target = request.targetPath;
  const uint32_t offset = request.resumeOffset;
  struct stat st {};
  const bool exists = ::lstat(target.c_str(), &st) == 0;
  const bool fresh = offset == 0 && request.failIfExists;
  if (exists && fresh) return Format("The file '%s' already exists.", target.c_str());
  const std::string notRegular = Format("The file '%s' is not a regular file.", target.c_str());
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return notRegular;

  // Never through a symlink planted at the target's name, never waiting on a
  // fifo, and never into anything but a regular file. A fresh target is
  // created here and nowhere else, so no planted link is written through.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  if (fresh) flags |= O_EXCL;
  const int fd = ::open(target.c_str(), flags, 0644);
  if (fd < 0) {
    if (fresh && errno == EEXIST) return Format("The file '%s' already exists.", target.c_str());
    return Format("An error occured while opening the file to be downloaded, Error:%d", errno);
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular;
  }
  const int fdFlags = ::fcntl(fd, F_GETFL);
  if (fdFlags < 0 || ::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0 ||
      (offset == 0 && ::ftruncate(fd, 0) != 0)) {
    const int cause = errno;
    ::close(fd);
    return Format("An error occured while opening the file to be downloaded, Error:%d", cause);
  }
  if (offset != 0) {
    int cause = 0;
    if (::fstat(fd, &st) != 0)
      cause = errno;
    else if (uint64_t(st.st_size) < offset)
      cause = EINVAL;  // resuming past the end would leave a hole of zeros in the file
    else if (::ftruncate(fd, off_t(offset)) != 0 || ::lseek(fd, off_t(offset), SEEK_SET) < 0)
      cause = errno;
    if (cause != 0) {
      ::close(fd);
      return Format(
          "An error occurred while seeking to the end of the file to be downloaded, Error:%d",
          cause);
    }
  }

  auto job = std::make_shared<CurlJob>();
  job->fd = fd;
  out = job;
  return std::string();
}

std::string ClientErrorText(int64_t code) {
  return std::string(curl_easy_strerror(CURLcode(code))) + " (libcurl error " + std::to_string(code) + ")";
}

std::string FileErrorText(int64_t code) { return std::strerror(int(code)); }
int64_t FileTooLargeCode() { return EFBIG; }
int64_t NoSpaceCode() { return ENOSPC; }

}  // namespace net_detail

}  // namespace orvane
