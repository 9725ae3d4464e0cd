// A small HTTP/1.1 server on 127.0.0.1 for the download tests on Windows
// (Winsock; the Linux tests use cpp-httplib, which is not built for
// Windows here). The same paths as there; one connection a request, each on
// a thread of its own, every answer bounded in time.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/download_notices.h"

namespace orvane::test {

class TestHttpServer {
 public:
  static constexpr size_t kSlowLength = 1 << 20;

  TestHttpServer() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    m_listen = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 16);
    int len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Accept(); });
  }

  ~TestHttpServer() {
    m_stopping = true;
    m_thread.join();
    ::closesocket(m_listen);
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      workers.swap(m_workers);
    }
    for (std::thread& t : workers) t.join();
    ::WSACleanup();
  }

  int Port() const { return m_port; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  void SetText(const std::string& name, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts[name] = text;
  }
  std::string LastHeader(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_lastHeaders.find(Lower(name));
    return it == m_lastHeaders.end() ? std::string() : it->second;
  }
  int Requests() const { return m_requests; }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  void Accept() {
    while (!m_stopping) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(m_listen, &set);
      timeval tv{0, 20000};
      if (::select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
      SOCKET s = ::accept(m_listen, nullptr, nullptr);
      if (s == INVALID_SOCKET) continue;
      // A client that stops reading (a bound reached) keeps its connection
      // open: a send then gives up instead of holding the worker.
      const DWORD sendTimeoutMs = 1000;
      ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeoutMs), sizeof sendTimeoutMs);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_workers.emplace_back([this, s] {
        Serve(s);
        ::shutdown(s, SD_SEND);
        ::closesocket(s);
      });
    }
  }

  static bool SendAll(SOCKET s, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const int n = ::send(s, data.data() + done, int(std::min<size_t>(data.size() - done, 1 << 16)), 0);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  static std::string Head(int status, const std::vector<std::string>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + (status < 300 ? "OK" : "Status") + "\r\n";
    for (const std::string& h : headers) out += h + "\r\n";
    return out + "Connection: close\r\n\r\n";
  }

  static bool SendChunked(SOCKET s, const std::string& body, size_t piece) {
    for (size_t at = 0; at < body.size(); at += piece) {
      const size_t n = std::min(piece, body.size() - at);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      if (!SendAll(s, size + body.substr(at, n) + "\r\n")) return false;
    }
    return SendAll(s, "0\r\n\r\n");
  }

  static bool Number(const std::string& text, size_t& out) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
      if (c < '0' || c > '9') return false;
    out = std::stoul(text);
    return true;
  }

  void Serve(SOCKET s) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
    }
    const size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) return;
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::map<std::string, std::string> headers;
    size_t pos = lineEnd + 2;
    while (pos < request.size()) {
      const size_t end = request.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      const std::string h = request.substr(pos, end - pos);
      const size_t colon = h.find(':');
      if (colon != std::string::npos) {
        size_t v = colon + 1;
        while (v < h.size() && h[v] == ' ') ++v;
        headers[Lower(h.substr(0, colon))] = h.substr(v);
      }
      pos = end + 2;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lastHeaders = headers;
    }
    ++m_requests;
    auto header = [&](const char* name) {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    };
    const bool viaProxy = target.rfind("http://", 0) == 0;
    if (viaProxy) {
      const size_t slash = target.find('/', 7);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    auto route = [&](const std::string& prefix, size_t& n) {
      if (target.rfind(prefix, 0) != 0) return false;
      std::string rest = target.substr(prefix.size());
      const size_t dot = rest.find('.');
      if (dot != std::string::npos) rest.erase(dot);
      return Number(rest, n);
    };
    size_t n = 0;
    if (viaProxy && (target == "/via-proxy" || target == "/via-proxy-auth")) {
      if (target == "/via-proxy-auth" && header("proxy-authorization") != "Basic cHJveHk6cGFzcw==") {
        SendAll(s, Head(407, {"Proxy-Authenticate: Basic realm=\"proxy\"", "Content-Length: 13"}) + "proxy says no");
        return;
      }
      SendAll(s, Head(200, {"Content-Length: 9"}) + "via proxy");
    } else if (route("/file/", n) || route("/range/", n)) {
      const std::string body = Pattern(n);
      size_t from = 0;
      const std::string range = header("range");
      if (range.rfind("bytes=", 0) == 0 && range.back() == '-' && Number(range.substr(6, range.size() - 7), from) &&
          from < n) {
        SendAll(s, Head(206, {"Content-Length: " + std::to_string(n - from),
                              "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(n - 1) + "/" +
                                  std::to_string(n)}) +
                       body.substr(from));
        return;
      }
      SendAll(s, Head(200, {"Content-Length: " + std::to_string(n)}) + body);
    } else if (route("/chunked/", n)) {
      SendAll(s, Head(200, {"Transfer-Encoding: chunked"})) && SendChunked(s, Pattern(n), 1000);
    } else if (route("/norange/", n)) {
      SendAll(s, Head(200, {"Transfer-Encoding: chunked"})) && SendChunked(s, Pattern(n), 4096);
    } else if (route("/status/", n)) {
      std::vector<std::string> h = {"Content-Length: 20", "Content-Type: text/html"};
      if (n == 401) h.push_back("WWW-Authenticate: Basic realm=\"orvane\"");
      if (n == 407) h.push_back("Proxy-Authenticate: Basic realm=\"orvane\"");
      SendAll(s, Head(int(n), h) + "<html>refused</html>");
    } else if (target == "/auth") {
      if (header("authorization") == "Basic dXNlcjpzZWNyZXQ=")
        SendAll(s, Head(200, {"Content-Length: 7"}) + "welcome");
      else
        SendAll(s, Head(401, {"WWW-Authenticate: Basic realm=\"orvane\"", "Content-Length: 6"}) + "denied");
    } else if (target == "/cut") {
      SendAll(s, Head(200, {"Content-Length: 1000"}) + Pattern(500));
    } else if (target == "/slow") {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      if (!SendAll(s, Head(200, {"Content-Length: " + std::to_string(kSlowLength)}))) return;
      for (size_t at = 0; at < kSlowLength && !m_stopping && std::chrono::steady_clock::now() < deadline;
           at += 1024) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!SendAll(s, m_slowBody.substr(at, 1024))) return;
      }
    } else if (target.rfind("/endless", 0) == 0) {
      // Wine's WinINet reads what is left of a body when its request is
      // closed: a short life keeps the tests that cut it short quick.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      if (!SendAll(s, Head(200, {"Transfer-Encoding: chunked"}))) return;
      const std::string piece = "4000\r\n" + m_slowBody.substr(0, 16384) + "\r\n";
      while (!m_stopping && std::chrono::steady_clock::now() < deadline)
        if (!SendAll(s, piece)) return;
    } else if (target.rfind("/text/", 0) == 0) {
      std::string text;
      bool found = false;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_texts.find(target.substr(6));
        if (it != m_texts.end()) {
          text = it->second;
          found = true;
        }
      }
      if (found)
        SendAll(s, Head(200, {"Content-Length: " + std::to_string(text.size())}) + text);
      else
        SendAll(s, Head(404, {"Content-Length: 0"}));
    } else {
      SendAll(s, Head(404, {"Content-Length: 0"}));
    }
  }

  SOCKET m_listen = INVALID_SOCKET;
  std::thread m_thread;
  int m_port = 0;
  const std::string m_slowBody = Pattern(kSlowLength);
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::vector<std::thread> m_workers;
  std::map<std::string, std::string> m_texts;
  std::map<std::string, std::string> m_lastHeaders;
};

}  // namespace orvane::test
