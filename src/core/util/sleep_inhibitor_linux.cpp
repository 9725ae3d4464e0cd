// The logind inhibitor over sd-bus, as the disk eject talks to udisks2: no main
// loop needed, and libsystemd is on every system that has logind at all.
#include "core/util/sleep_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <utility>

namespace orvane {

namespace {

struct BusRef {
  sd_bus* bus = nullptr;
  ~BusRef() { sd_bus_flush_close_unref(bus); }
};

struct CallRef {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~CallRef() {
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
};

int OpenBus(const std::string& address, sd_bus** bus) {
  if (address.empty()) return sd_bus_open_system(bus);
  int r = sd_bus_new(bus);
  if (r < 0) return r;
  if ((r = sd_bus_set_address(*bus, address.c_str())) < 0 || (r = sd_bus_set_bus_client(*bus, 1)) < 0 ||
      (r = sd_bus_start(*bus)) < 0)
    return r;
  return 0;
}

}  // namespace

bool CSleepInhibitor::Acquire(const std::string& who, const std::string& why) {
  if (Held()) return true;
  BusRef bus;
  if (OpenBus(m_busAddress, &bus.bus) < 0) return false;
  CallRef c;
  if (sd_bus_message_new_method_call(bus.bus, &c.call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit") < 0 ||
      sd_bus_message_append(c.call, "ssss", "sleep:shutdown", who.c_str(), why.c_str(), "block") < 0)
    return false;
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(m_timeout).count();
  if (sd_bus_call(bus.bus, c.call, uint64_t(usec), &c.error, &c.reply) < 0) return false;
  int fd = -1;
  if (sd_bus_message_read(c.reply, "h", &fd) < 0 || fd < 0) return false;
  // The reply owns its descriptor; keep a copy of our own, closed on exec so
  // an archiver we start cannot hold the lock after we let it go.
  m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return m_fd >= 0;
}

void CSleepInhibitor::Release() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

}  // namespace orvane
