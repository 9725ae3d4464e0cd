// What the test server answers, on every platform.
#include "core/net/test_http_server.h"

#include <cctype>
#include <chrono>
#include <thread>

namespace orvane::test {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// `text` is all digits (and not too long for a size).
bool Number(const std::string& text, size_t& out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = size_t(std::stoull(text));
  return true;
}

// PREFIX followed by a number, optionally followed by an extension.
bool Route(const std::string& target, const std::string& prefix, size_t& n) {
  if (target.rfind(prefix, 0) != 0) return false;
  std::string rest = target.substr(prefix.size());
  const size_t dot = rest.find('.');
  if (dot != std::string::npos) rest.erase(dot);
  return Number(rest, n);
}

HttpAnswer Status(int status, std::string body = {}) {
  HttpAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// The whole body, or from a "Range: bytes=K-" with 206.
HttpAnswer Ranged(const std::string& body, const HttpRequestSeen& request) {
  HttpAnswer a;
  const std::string range = request.Header("range");
  size_t from = 0;
  if (range.rfind("bytes=", 0) == 0 && range.size() > 7 && range.back() == '-' &&
      Number(range.substr(6, range.size() - 7), from) && from < body.size()) {
    a.status = 206;
    a.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                              "/" + std::to_string(body.size())});
    a.body = body.substr(from);
    return a;
  }
  a.body = body;
  return a;
}

HttpAnswer Chunked(std::string body, size_t piece) {
  HttpAnswer a;
  a.body = std::move(body);
  a.chunked = true;
  a.piece = piece;
  return a;
}

}  // namespace

void TestHttpServer::SetText(const std::string& name, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_texts[name] = text;
}

void TestHttpServer::Serve(const std::string& path, HttpAnswer answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_served[path] = std::move(answer);
}

std::string TestHttpServer::LastHeader(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_last.Header(Lower(name));
}

HttpAnswer TestHttpServer::Answer(const HttpRequestSeen& request) {
  HttpAnswer answer = ChosenAnswer(request);
  // A stalled server: nothing at all for the answer's life, or until the
  // server stops, on every platform's side alike.
  if (answer.silent) {
    const auto end = std::chrono::steady_clock::now() + answer.life;
    while (!Stopping() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return answer;
}

HttpAnswer TestHttpServer::ChosenAnswer(const HttpRequestSeen& request) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = request;
    auto it = m_served.find(request.target);
    if (it != m_served.end()) {
      ++m_requests;
      return it->second;
    }
  }
  ++m_requests;
  return StandardAnswer(request);
}

HttpAnswer TestHttpServer::StandardAnswer(const HttpRequestSeen& request) {
  std::string target = request.target;
  if (target.rfind("http://", 0) == 0) {
    // Sent to this server as a proxy: only the proxy paths answer.
    const size_t slash = target.find('/', 7);
    target = slash == std::string::npos ? "/" : target.substr(slash);
    if (target == "/via-proxy") return Status(200, "via proxy");
    if (target == "/via-proxy-auth") {
      if (request.Header("proxy-authorization") == "Basic cHJveHk6cGFzcw==") return Status(200, "via proxy");
      HttpAnswer a = Status(407, "proxy says no");
      a.headers.push_back({"Proxy-Authenticate", "Basic realm=\"proxy\""});
      return a;
    }
    return Status(404);
  }
  size_t n = 0;
  if (Route(target, "/file/", n) || Route(target, "/range/", n)) return Ranged(Pattern(n), request);
  if (Route(target, "/chunked/", n)) return Chunked(Pattern(n), 1000);
  if (Route(target, "/norange/", n)) return Chunked(Pattern(n), 4096);
  if (Route(target, "/status/", n)) {
    HttpAnswer a = Status(int(n), "<html>refused</html>");
    a.headers.push_back({"Content-Type", "text/html"});
    if (n == 401) a.headers.push_back({"WWW-Authenticate", "Basic realm=\"orvane\""});
    if (n == 407) a.headers.push_back({"Proxy-Authenticate", "Basic realm=\"orvane\""});
    return a;
  }
  if (target == "/auth") {
    if (request.Header("authorization") == "Basic dXNlcjpzZWNyZXQ=") return Status(200, "welcome");
    HttpAnswer a = Status(401, "denied");
    a.headers.push_back({"WWW-Authenticate", "Basic realm=\"orvane\""});
    return a;
  }
  if (target == "/cut") {
    HttpAnswer a = Status(200, Pattern(500));
    a.announced = 1000;
    return a;
  }
  if (target == "/slow") {
    HttpAnswer a = Status(200, m_slowBody);
    a.piece = 1024;
    a.pause = std::chrono::milliseconds(10);
    return a;
  }
  if (target.rfind("/endless", 0) == 0) {
    // Wine's WinINet reads what is left of a body when its request is
    // closed: a short life keeps the tests that cut it short quick.
    HttpAnswer a = Chunked(m_slowBody.substr(0, 16384), 16384);
    a.repeat = true;
    a.life = std::chrono::seconds(2);
    return a;
  }
  if (target.rfind("/paced/", 0) == 0) {
    // /paced/N/P/MS
    const std::string rest = target.substr(7);
    const size_t s1 = rest.find('/'), s2 = rest.find('/', s1 == std::string::npos ? s1 : s1 + 1);
    size_t total = 0, piece = 0, ms = 0;
    if (s1 != std::string::npos && s2 != std::string::npos && Number(rest.substr(0, s1), total) &&
        Number(rest.substr(s1 + 1, s2 - s1 - 1), piece) && Number(rest.substr(s2 + 1), ms) && piece > 0) {
      HttpAnswer a = Status(200, Pattern(total));
      a.piece = piece;
      a.pause = std::chrono::milliseconds(ms);
      return a;
    }
    return Status(404);
  }
  if (target == "/stall") {
    // Wine's WinINet waits for the server when a request is closed while it
    // sends: a short life keeps the tests that give up on it quick.
    HttpAnswer a = Status(503);
    a.silent = true;
    a.life = std::chrono::seconds(2);
    return a;
  }
  if (target.rfind("/text/", 0) == 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_texts.find(target.substr(6));
    if (it == m_texts.end()) return Status(404);
    return Status(200, it->second);
  }
  return Status(404);
}

}  // namespace orvane::test
