// The test server's sending side on Windows: Winsock (cpp-httplib is not
// built for Windows here). One connection a request, each on a thread of its
// own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/net/test_http_server.h"

namespace orvane::test {

namespace {

std::string LowerName(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool SendAll(SOCKET s, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const int n = ::send(s, data.data() + done, int(std::min<size_t>(data.size() - done, 1 << 16)), 0);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

const char* Reason(int status) { return status < 300 ? "OK" : "Status"; }

}  // namespace

struct TestHttpServer::Transport {
  explicit Transport(TestHttpServer& owner) : m_owner(owner) {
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
    port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Accept(); });
  }

  ~Transport() {
    m_stop = true;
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

  void Accept() {
    while (!m_stop) {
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
    HttpRequestSeen seen;
    seen.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd + 2;
    while (pos < request.size()) {
      const size_t end = request.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      const std::string h = request.substr(pos, end - pos);
      const size_t colon = h.find(':');
      if (colon != std::string::npos) {
        size_t v = colon + 1;
        while (v < h.size() && h[v] == ' ') ++v;
        seen.headers[LowerName(h.substr(0, colon))] = h.substr(v);
      }
      pos = end + 2;
    }
    Send(s, m_owner.Answer(seen));
  }

  void Send(SOCKET s, const HttpAnswer& a) {
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + Reason(a.status) + "\r\n";
    for (const auto& [k, v] : a.headers) head += k + ": " + v + "\r\n";
    head += a.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                      : "Content-Length: " + std::to_string(a.Announced()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!a.Paced() && !a.chunked) {
      SendAll(s, head + a.body);
      return;
    }
    if (!SendAll(s, head)) return;
    const auto deadline = std::chrono::steady_clock::now() + a.life;
    const size_t piece = a.piece ? a.piece : std::max<size_t>(a.body.size(), 1);
    for (size_t at = 0;;) {
      if (m_owner.Stopping() || std::chrono::steady_clock::now() > deadline) return;
      if (a.repeat && at >= a.body.size()) at = 0;
      if (at >= a.body.size()) break;
      if (a.pause.count() > 0) std::this_thread::sleep_for(a.pause);
      const size_t n = std::min(piece, a.body.size() - at);
      std::string out = a.body.substr(at, n);
      if (a.chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out = size + out + "\r\n";
      }
      if (!SendAll(s, out)) return;
      at += n;
    }
    // A body shorter than announced ends here: the connection drops.
    if (a.chunked) SendAll(s, "0\r\n\r\n");
  }

  TestHttpServer& m_owner;
  SOCKET m_listen = INVALID_SOCKET;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<std::thread> m_workers;
  int port = 0;
};

// Listening starts once every member is there.
TestHttpServer::TestHttpServer() {
  m_transport = std::make_unique<Transport>(*this);
  m_port = m_transport->port;
}

TestHttpServer::~TestHttpServer() {
  m_stopping = true;
  m_transport.reset();
}

}  // namespace orvane::test
