// The WinINet side of CHttpDownload: the URL parser, the target file and the
// transfer.
//
// WinINet rather than WinHTTP: access type 0 means the user's own internet
// settings (proxy, automatic configuration), which is exactly WinINet's
// preconfigured access; WinHTTP reads only the machine-wide proxy and would
// need that code added. What WinINet would add on its own is switched off per
// request: no cache written or read, no cookies stored, no dialogs, and the
// certificate checks stay on (no "ignore" flags).
//
// A blocking call is ended from another thread by closing the request handle,
// which WinINet documents as the way to cancel it; Stop and the owner's stop
// flag do that, so an abort is seen at once on a silent connection too.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/net/http_download_job.h"
#include "core/util/win_text.h"

namespace orvane {

namespace {

using namespace net_detail;

constexpr DWORD kReceiveBuffer = 64 * 1024;

// Free bytes for this user where the target lies.
uint64_t FreeSpaceOfFolder(const std::wstring& target) {
  std::wstring folder = target;
  const size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash + 1);
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
  return available.QuadPart;
}

struct CrackedUrl {
  INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
  std::wstring host, path;
  INTERNET_PORT port = 0;
};

// The authority's port, when there is one, is a number: "http://ftp://x"
// is no URL of a server called "ftp".
bool PortIsNumber(const std::wstring& url) {
  const size_t scheme = url.find(L"://");
  if (scheme == std::wstring::npos) return false;
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of(L"/?#", start), url.size());
  std::wstring authority = url.substr(start, end - start);
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);
  const size_t bracket = authority.rfind(L']');
  const size_t colon = authority.rfind(L':');
  if (colon == std::wstring::npos || (bracket != std::wstring::npos && colon < bracket)) return true;
  const std::wstring port = authority.substr(colon + 1);
  return !port.empty() && port.size() <= 5 && port.find_first_not_of(L"0123456789") == std::wstring::npos;
}

bool Crack(const std::wstring& url, CrackedUrl& out) {
  // Blanks and controls are never part of a URL; WinINet would take some.
  for (wchar_t c : url)
    if (c <= L' ' || c == 0x7F) return false;
  if (!PortIsNumber(url)) return false;
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = 1;
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (url.empty() || !::InternetCrackUrlW(url.c_str(), DWORD(url.size()), 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (!parts.lpszHostName || parts.dwHostNameLength == 0) return false;
  out.scheme = parts.nScheme;
  out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  if (parts.lpszUrlPath) out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.path.empty()) out.path = L"/";
  // A name with blanks or controls is no host; WinINet would take it.
  for (wchar_t c : out.host)
    if (c <= L' ' || c == 0x7F) return false;
  out.port = parts.nPort;
  return true;
}

struct WinInetJob final : CHttpDownload::Job {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring path;

  std::mutex handleLock;  // the handles against a closing Stop
  HINTERNET root = nullptr, connection = nullptr, requestHandle = nullptr;

  ~WinInetJob() override {
    CloseTarget();
    CloseHandles();
  }

  void Download() override;

  void WakeTransfer() override {
    // Closing the request ends a blocking call on it; the transfer then sees
    // the abort flag and uses the handle no more.
    std::lock_guard<std::mutex> lock(handleLock);
    if (requestHandle) {
      ::InternetCloseHandle(requestHandle);
      requestHandle = nullptr;
    }
  }
  void CloseTarget() override {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  void RemoveTarget() override {
    CloseTarget();
    ::DeleteFileW(path.c_str());
  }
  void CloseHandles() {
    std::lock_guard<std::mutex> lock(handleLock);
    for (HINTERNET* h : {&requestHandle, &connection, &root}) {
      if (*h) ::InternetCloseHandle(*h);
      *h = nullptr;
    }
  }
  HINTERNET Request() {
    std::lock_guard<std::mutex> lock(handleLock);
    return requestHandle;
  }

  // Stopped, or ended by a limit of the request.
  bool Interrupted() { return Aborting() || limitHit != DownloadLimit::None; }
  bool Fail(int32_t stage, DWORD code) {
    if (Aborting()) {
      Finish(kDownloadAborted);  // the bytes written so far stay
    } else if (limitHit != DownloadLimit::None) {
      // Whatever the closed request said; an answer that was there is past.
      OnError(std::min(stage, 3), ERROR_INTERNET_TIMEOUT);
    } else {
      OnError(stage, code);
    }
    CloseHandles();
    return false;
  }
  bool QueryNumber(HINTERNET request, DWORD what, DWORD& value) {
    DWORD size = sizeof value, index = 0;
    return ::HttpQueryInfoW(request, what | HTTP_QUERY_FLAG_NUMBER, &value, &size, &index) != FALSE;
  }
  bool ContentLength(HINTERNET request, uint64_t& length) {
    wchar_t text[32];
    DWORD size = sizeof text, index = 0;
    if (!::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, &index)) return false;
    wchar_t* end = nullptr;
    const unsigned long long v = std::wcstoull(text, &end, 10);
    if (end == text || *end != L'\0') return false;
    length = v;
    return true;
  }
  // Reads and drops a refusal's body (a page, not a stream).
  void Drain(HINTERNET request) {
    char buffer[4096];
    DWORD n = 0;
    uint64_t dropped = 0;
    while (dropped <= kMaxDiscardedBytes && ::InternetReadFile(request, buffer, sizeof buffer, &n) && n > 0)
      dropped += n;
  }
  // Blocking calls of the transfer are ended when the owner raises its flag
  // or a limit of the request passes (WinINet's own time-outs bound each
  // wait, never the whole transfer).
  void Watch(std::mutex& m, std::condition_variable& cv, bool& done) {
    std::unique_lock<std::mutex> lock(m);
    while (!done) {
      uint64_t untilNext = UINT64_MAX;
      const bool stop = stopFlag && stopFlag->load();
      if (stop) abort = true;
      if (stop || CheckLimits(untilNext) != DownloadLimit::None) {
        lock.unlock();
        WakeTransfer();
        return;
      }
      cv.wait_for(lock, std::chrono::milliseconds(std::clamp<uint64_t>(untilNext, 1, 100)));
    }
  }
};

void WinInetJob::Download() {
  std::mutex watchMutex;
  std::condition_variable watchCv;
  bool watchDone = false;
  std::thread watcher;
  StartLimits();
  if (stopFlag || HasLimits()) watcher = std::thread([&] { Watch(watchMutex, watchCv, watchDone); });
  struct Joiner {
    std::mutex& m;
    std::condition_variable& cv;
    bool& done;
    std::thread& t;
    ~Joiner() {
      {
        std::lock_guard<std::mutex> lock(m);
        done = true;
      }
      cv.notify_all();
      if (t.joinable()) t.join();
    }
  } joiner{watchMutex, watchCv, watchDone, watcher};

  CrackedUrl target;
  if (!Crack(Widen(url), target)) {
    Fail(1, ERROR_INTERNET_INVALID_URL);
    return;
  }
  if (request.accessType < 0 || request.accessType > 2) {
    Fail(1, ERROR_INVALID_PARAMETER);
    return;
  }
  // WinINet keeps the credentials a server took for the whole process and
  // would send them with later downloads that were given none.
  ::InternetSetOptionW(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
  const DWORD access = request.accessType == 0   ? INTERNET_OPEN_TYPE_PRECONFIG
                       : request.accessType == 1 ? INTERNET_OPEN_TYPE_DIRECT
                                                 : INTERNET_OPEN_TYPE_PROXY;
  const std::wstring proxy = Widen(request.proxyServer);
  {
    HINTERNET r = ::InternetOpenW(Widen(userAgent).c_str(), access,
                                  request.accessType == 2 ? proxy.c_str() : nullptr, nullptr, 0);
    if (!r) {
      Fail(1, ::GetLastError());
      return;
    }
    std::lock_guard<std::mutex> lock(handleLock);
    root = r;
  }
  DWORD connectMs = DWORD(kConnectTimeoutSeconds) * 1000, stallMs = DWORD(kStallSeconds) * 1000;
  // WinINet has no bound of the whole transfer: each wait gets the request's bound.
  if (request.timeoutMs > 0) {
    connectMs = std::min(connectMs, DWORD(request.timeoutMs));
    stallMs = std::min(stallMs, DWORD(request.timeoutMs));
  }
  ::InternetSetOptionW(root, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
  ::InternetSetOptionW(root, INTERNET_OPTION_SEND_TIMEOUT, &stallMs, sizeof stallMs);
  ::InternetSetOptionW(root, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
  if (Interrupted()) return (void)Fail(1, 0);

  const std::wstring user = Widen(request.serverUserName), password = Widen(request.serverPassword);
  {
    HINTERNET c = ::InternetConnectW(root, target.host.c_str(), target.port, user.empty() ? nullptr : user.c_str(),
                                     user.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
    if (!c) {
      Fail(2, ::GetLastError());
      return;
    }
    std::lock_guard<std::mutex> lock(handleLock);
    connection = c;
  }
  if (Interrupted()) return (void)Fail(2, 0);

  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
  if (target.scheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  const wchar_t* accept[] = {L"*/*", nullptr};
  {
    HINTERNET h = ::HttpOpenRequestW(connection, L"GET", target.path.c_str(), L"HTTP/1.1", nullptr, accept, flags, 0);
    if (!h) {
      Fail(2, ::GetLastError());
      return;
    }
    std::lock_guard<std::mutex> lock(handleLock);
    requestHandle = h;
  }
  if (Interrupted()) return (void)Fail(2, 0);
  auto setText = [](HINTERNET h, DWORD option, const std::string& text) {
    const std::wstring w = Widen(text);
    ::InternetSetOptionW(h, option, const_cast<wchar_t*>(w.c_str()), DWORD(w.size()));
  };
  if (!request.proxyUserName.empty()) {
    setText(Request(), INTERNET_OPTION_PROXY_USERNAME, request.proxyUserName);
    setText(Request(), INTERNET_OPTION_PROXY_PASSWORD, request.proxyPassword);
  }
  if (!request.serverUserName.empty()) {
    setText(Request(), INTERNET_OPTION_USERNAME, request.serverUserName);
    setText(Request(), INTERNET_OPTION_PASSWORD, request.serverPassword);
  }

  offset = request.resumeOffset;
  std::wstring range;
  if (offset != 0) range = L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n";

  DWORD status = 0;
  bool serverTried = false, proxyTried = false;  // given credentials sent once
  for (int prompts = 0;;) {
    HINTERNET h = Request();
    if (!h || !::HttpSendRequestW(h, range.empty() ? nullptr : range.c_str(), DWORD(range.size()), nullptr, 0))
      return (void)Fail(2, h ? ::GetLastError() : ERROR_INTERNET_OPERATION_CANCELLED);
    if (Interrupted()) return (void)Fail(2, 0);
    if (!QueryNumber(h, HTTP_QUERY_STATUS_CODE, status)) return (void)Fail(4, ::GetLastError());
    if (status != 401 && status != 407) break;
    const bool isProxy = status == 407;
    Drain(h);
    if (Interrupted()) return (void)Fail(3, 0);
    // Credentials of the request go out once; then the prompt, when asked for.
    bool& tried = isProxy ? proxyTried : serverTried;
    const std::string& givenUser = isProxy ? request.proxyUserName : request.serverUserName;
    if (!givenUser.empty() && !tried) {
      tried = true;
      continue;
    }
    const bool ask = isProxy ? (request.proxyUserName.empty() && request.promptProxyCredentials)
                             : (request.serverUserName.empty() && request.promptServerCredentials);
    std::string askedUser, askedPassword;
    if (ask && prompt && prompts < kMaxCredentialPrompts && (++prompts, prompt(isProxy, askedUser, askedPassword)) &&
        !Aborting()) {
      setText(h, isProxy ? INTERNET_OPTION_PROXY_USERNAME : INTERNET_OPTION_USERNAME, askedUser);
      setText(h, isProxy ? INTERNET_OPTION_PROXY_PASSWORD : INTERNET_OPTION_PASSWORD, askedPassword);
      continue;
    }
    if (Aborting()) return (void)Fail(5, 0);
    // Unanswered credentials are a refusal, not an empty success.
    return (void)Fail(5, status);
  }
  if (status != 200 && status != 206) return (void)Fail(5, status);

  HINTERNET h = Request();
  if (status == 200 && offset > 0) {
    // The server ignored the range and sends the whole file: start it again
    // from the first byte rather than appending it after the kept part.
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
      OnError(3, ::GetLastError(), true);
      CloseHandles();
      return;
    }
    offset = 0;
  }
  lengthKnown = ContentLength(h, contentLength);
  if (!lengthKnown) contentLength = 0;
  FreeSpaceProbe probe = request.freeSpace;
  if (!probe) probe = [folder = path](int) { return FreeSpaceOfFolder(folder); };
  if (!BeginBody(-1, probe)) {
    OnError(3, uint32_t(boundCode), true);
    CloseHandles();
    return;
  }
  if (Interrupted()) return (void)Fail(3, 0);

  std::vector<char> buffer(kReceiveBuffer);
  for (;;) {
    // What has arrived, then that much: a synchronous read would otherwise
    // wait for a whole buffer on a slow connection.
    DWORD available = 0, n = 0;
    if (!::InternetQueryDataAvailable(h, &available, 0, 0)) return (void)Fail(3, ::GetLastError());
    if (Interrupted()) return (void)Fail(3, 0);
    if (available > 0 &&
        !::InternetReadFile(h, buffer.data(), std::min<DWORD>(available, DWORD(buffer.size())), &n))
      return (void)Fail(3, ::GetLastError());
    if (Interrupted()) return (void)Fail(3, 0);
    if (n == 0) break;
    arrived += n;
    if (!budget->Take(n)) {
      OnError(3, uint32_t(OverBound(false)), true);  // an endless body ends here
      CloseHandles();
      return;
    }
    DWORD written = 0;
    if (!::WriteFile(file, buffer.data(), n, &written, nullptr) || written != n) {
      OnError(3, ::GetLastError(), true);
      CloseHandles();
      return;
    }
    KeepRate();
    if (Interrupted()) return (void)Fail(3, 0);
    received += n;
    OnProgress();
  }
  // A request closed under the last read may look like a body's end.
  if (Interrupted()) return (void)Fail(3, 0);
  // WinINet ends a body cut off by the server like a whole one: the length
  // it announced tells them apart.
  if (lengthKnown && received != contentLength) return (void)Fail(3, ERROR_INTERNET_CONNECTION_ABORTED);
  Finish(kDownloadOk);
  CloseHandles();
}

}  // namespace

namespace net_detail {

void GlobalInit() {}

bool ParseUrl(const std::string& text, ParsedUrl& out) {
  CrackedUrl cracked;
  if (!Crack(Widen(text), cracked)) return false;
  out.url = text;
  out.scheme = cracked.scheme == INTERNET_SCHEME_HTTPS ? "https" : "http";
  out.host = Narrow(cracked.host);
  out.path = Narrow(cracked.path);
  out.port = cracked.port;
  return true;
}

std::string OpenTarget(const DownloadRequest& request, std::shared_ptr<CHttpDownload::Job>& out) {
  const std::string& target = request.targetPath;
  const std::wstring path = Widen(target);
  const uint32_t offset = request.resumeOffset;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const bool fresh = offset == 0 && request.failIfExists;
  if (exists && fresh) return Format("The file '%s' already exists.", target.c_str());
  const std::string notRegular = Format("The file '%s' is not a regular file.", target.c_str());
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return notRegular;

  // A link planted at the name is opened as itself, never written through;
  // a fresh target is created here and nowhere else.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              fresh ? CREATE_NEW : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (fresh && error == ERROR_FILE_EXISTS) return Format("The file '%s' already exists.", target.c_str());
    return Format("An error occured while opening the file to be downloaded, Error:%d", int(error));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(file);
    return notRegular;
  }
  LARGE_INTEGER size{};
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  DWORD cause = 0;
  if (!::GetFileSizeEx(file, &size))
    cause = ::GetLastError();
  else if (uint64_t(size.QuadPart) < offset)
    cause = ERROR_HANDLE_EOF;  // resuming past the end would leave a hole of zeros in the file
  else if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
    cause = ::GetLastError();
  if (cause != 0) {
    ::CloseHandle(file);
    if (offset == 0)
      return Format("An error occured while opening the file to be downloaded, Error:%d", int(cause));
    return Format("An error occurred while seeking to the end of the file to be downloaded, Error:%d", int(cause));
  }
  auto job = std::make_shared<WinInetJob>();
  job->file = file;
  job->path = path;
  out = job;
  return std::string();
}

std::string ClientErrorText(int64_t code) {
  const DWORD c = DWORD(code);
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   ::GetModuleHandleW(L"wininet.dll"), c, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                   nullptr);
  std::wstring text(buffer ? buffer : L"", n);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return (text.empty() ? std::string("no text for it") : Narrow(text)) + " (WinINet error " + std::to_string(code) + ")";
}

std::string FileErrorText(int64_t code) { return SystemErrorText(DWORD(code)); }
int64_t FileTooLargeCode() { return ERROR_FILE_TOO_LARGE; }
int64_t NoSpaceCode() { return ERROR_DISK_FULL; }

}  // namespace net_detail

}  // namespace orvane
