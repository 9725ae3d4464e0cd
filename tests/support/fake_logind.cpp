#include "fake_logind.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>

namespace orvane::test {

FakeLogind::FakeLogind(const std::string& busAddress, LogindMode mode,
                       std::function<void(const std::string&)> onEvent)
    : m_mode(mode), m_onEvent(std::move(onEvent)) {
  // The promise moves into the thread, and get() below waits on it, so Ok() is settled before the
  // constructor returns.
  std::promise<bool> ready;
  auto started = ready.get_future();
  m_thread = std::thread([this, busAddress, ready = std::move(ready)]() mutable {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    // The chain stops at the first failing step; with ok false the loop is skipped but the cleanup
    // after it still runs.
    bool ok = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, busAddress.c_str()) >= 0 &&
              sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
              sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       vtable, this) >= 0 &&
              sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0;
    ready.set_value(ok);
    while (ok && !m_stop) {
      int r;
      // Each call handles at most one message, so loop until it reports nothing left (0) or an
      // error.
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0) break;
      std::vector<pollfd> fds{{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}};
      {
        std::lock_guard lock(m_mutex);
        for (int fd : m_readEnds) fds.push_back({fd, POLLIN, 0});
      }
      // The 20 ms timeout lets m_stop be noticed without traffic; entry 0, the bus, is served by
      // the next sd_bus_process pass.
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Nobody writes into the pipe: any event is the last write end closing.
        {
          std::lock_guard lock(m_mutex);
          std::erase(m_readEnds, fds[i].fd);
        }
        ::close(fds[i].fd);
        m_changed.notify_all();
        Event("released");
      }
    }
    // Messages held back in Silent mode are dropped here, never answered.
    for (sd_bus_message* m : m_unanswered) sd_bus_message_unref(m);
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  });
  m_ok = started.get();
}

// Joining first means the thread no longer polls or erases the read ends closed below.
FakeLogind::~FakeLogind() {
  m_stop = true;
  m_thread.join();
  for (int fd : m_readEnds) ::close(fd);
}

int FakeLogind::OnInhibit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* self = static_cast<FakeLogind*>(userdata);
  const char *what, *who, *why, *mode;
  int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
  if (r < 0) return r;
  {
    std::lock_guard lock(self->m_mutex);
    self->m_requests.push_back({what, who, why, mode});
  }
  switch (self->m_mode) {
    case LogindMode::Refuse:
      return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "not for you");
    case LogindMode::Silent:
      self->m_unanswered.push_back(sd_bus_message_ref(m));
      return 1;
    case LogindMode::WrongReply:
      return sd_bus_reply_method_return(m, "s", "no descriptor");
    case LogindMode::Grant:
      break;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
  self->Event(std::string("granted ") + what + " " + who + " " + why + " " + mode);
  r = sd_bus_reply_method_return(m, "h", ends[1]);  // the message sends a copy
  ::close(ends[1]);
  // With this process's write end closed, the read end wakes once every copy the client holds is
  // closed.
  if (r < 0) {
    ::close(ends[0]);
    return r;
  }
  {
    std::lock_guard lock(self->m_mutex);
    // The serving thread starts watching this read end on its next pass.
    self->m_readEnds.push_back(ends[0]);
  }
  self->m_changed.notify_all();
  return 1;
}

void FakeLogind::Event(const std::string& line) {
  if (m_onEvent) m_onEvent(line);
}

std::vector<InhibitRequest> FakeLogind::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

int FakeLogind::OpenLocks() const {
  std::lock_guard lock(m_mutex);
  return int(m_readEnds.size());
}

bool FakeLogind::WaitOpenLocks(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The predicate is checked before waiting, so a count already equal to n returns true at once.
  return m_changed.wait_for(lock, timeout, [&] { return int(m_readEnds.size()) == n; });
}

}  // namespace orvane::test
