// A small HTTP/1.1 server on 127.0.0.1 for the download tests, on a port the
// system picks, the same on every platform: what it answers is decided here
// (test_http_server.cpp), how it is sent by the platform's side
// (test_http_server_linux.cpp: cpp-httplib; test_http_server_win.cpp:
// Winsock). Every answer is bounded in time; the server stops with its owner.
//
// Standard paths:
//   /file/N[.ext]   N bytes with a length; "Range: bytes=K-" gets 206
//   /range/N        the same
//   /norange/N      N bytes without a length (chunked), a Range ignored
//   /chunked/N      N bytes without a length, in pieces of 1000
//   /status/N[.ext] that status with a small page (401 and 407 ask for Basic)
//   /auth           200 for user "user", password "secret" (Basic), else 401
//   /cut            announces 1000 bytes, sends 500 and drops the connection
//   /slow           kSlowLength announced, 1 KiB every 10 ms
//   /endless[.ext]  a body without a length that never ends by itself
//   /paced/N/P/MS   N bytes announced, P bytes every MS milliseconds
//   /stall          no answer at all (until the server stops, or a few seconds)
//   /text/NAME      a text put there with SetText (404 before)
//   http://HOST/via-proxy[-auth]  sent to the server as a proxy; "-auth"
//                   wants proxy user "proxy", password "pass"
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/download_notices.h"
#include "core/net/http_download.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace orvane::test {

// One request as the server read it.
struct HttpRequestSeen {
  std::string target;                          // a path, or an absolute URL sent to a proxy
  std::map<std::string, std::string> headers;  // names in lower case
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

// What the server sends back.
struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the framing
  std::string body;
  bool chunked = false;  // no length announced
  // The length announced when not chunked; beyond the body, the connection
  // is dropped once the body is out. UINT64_MAX: the body's size.
  uint64_t announced = UINT64_MAX;
  size_t piece = 0;                    // the body in pieces of this size (0: at once)
  std::chrono::milliseconds pause{0};  // before each piece
  bool repeat = false;                 // the body again and again: a stream without end
  std::chrono::milliseconds life{5000};  // the answer stops after this, however far it got
  bool silent = false;                   // nothing at all, for the whole life (a stalled server)

  uint64_t Announced() const { return announced == UINT64_MAX ? body.size() : announced; }
  bool Paced() const { return piece != 0 || pause.count() != 0 || repeat || Announced() != body.size(); }
};

class TestHttpServer {
 public:
  static constexpr size_t kSlowLength = 1 << 20;

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const { return m_port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  void SetText(const std::string& name, const std::string& text);
  // The answer to requests for exactly `path` from now on, before the standard paths.
  void Serve(const std::string& path, HttpAnswer answer);
  // A header of the last request (any case).
  std::string LastHeader(const std::string& name);
  int Requests() const { return m_requests; }

  // The platform's side asks these. A silent answer comes back only once
  // its life is over (or the server stops).
  HttpAnswer Answer(const HttpRequestSeen& request);
  bool Stopping() const { return m_stopping; }

  struct Transport;  // the platform's listening side

 private:
  HttpAnswer ChosenAnswer(const HttpRequestSeen& request);
  HttpAnswer StandardAnswer(const HttpRequestSeen& request);

  std::unique_ptr<Transport> m_transport;
  int m_port = 0;
  const std::string m_slowBody = Pattern(kSlowLength);
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::map<std::string, std::string> m_texts;
  std::map<std::string, HttpAnswer> m_served;
  HttpRequestSeen m_last;
};

}  // namespace orvane::test
