// The test server's sending side on Linux: cpp-httplib.
#include <httplib.h>

#include <algorithm>
#include <thread>

#include "core/net/test_http_server.h"

namespace orvane::test {

namespace {

std::string LowerName(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

struct TestHttpServer::Transport {
  explicit Transport(TestHttpServer& owner) : m_owner(owner) {
    m_server.set_keep_alive_timeout(1);
    m_server.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
    port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    for (int i = 0; i < 500 && !m_server.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Transport() {
    m_server.stop();
    m_thread.join();
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    HttpRequestSeen seen;
    seen.target = req.path;
    for (const auto& [k, v] : req.headers) seen.headers[LowerName(k)] = v;
    // The answer says what a Range gets; the library would cut it again.
    const_cast<httplib::Request&>(req).ranges.clear();
    auto answer = std::make_shared<HttpAnswer>(m_owner.Answer(seen));
    res.status = answer->status;
    std::string type = "application/octet-stream";
    for (const auto& [k, v] : answer->headers) {
      if (LowerName(k) == "content-type")
        type = v;
      else
        res.set_header(k.c_str(), v);
    }
    if (!answer->Paced() && !answer->chunked) {
      res.set_content(answer->body, type.c_str());
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + answer->life;
    TestHttpServer* owner = &m_owner;
    // One piece a call; false drops the connection.
    auto send = [answer, deadline, owner](size_t offset, httplib::DataSink& sink) {
      if (owner->Stopping() || std::chrono::steady_clock::now() > deadline) return false;
      if (answer->pause.count() > 0) std::this_thread::sleep_for(answer->pause);
      const std::string& body = answer->body;
      const size_t at = answer->repeat && !body.empty() ? offset % body.size() : offset;
      if (at >= body.size()) return false;  // announced more than there is: cut here
      const size_t n = std::min(answer->piece ? answer->piece : body.size(), body.size() - at);
      return sink.is_writable() && sink.write(body.data() + at, n);
    };
    if (answer->chunked) {
      res.set_chunked_content_provider(type.c_str(), [send, answer](size_t offset, httplib::DataSink& sink) {
        if (!answer->repeat && offset >= answer->body.size()) {
          sink.done();
          return true;
        }
        return send(offset, sink);
      });
    } else {
      res.set_content_provider(size_t(answer->Announced()), type.c_str(),
                               [send](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); });
    }
  }

  TestHttpServer& m_owner;
  httplib::Server m_server;
  std::thread m_thread;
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
