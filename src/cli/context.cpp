/*
 * Provides the shared error and usage output, number parsing and `CliContext`. `CliContext` builds
 * a single device session on demand from the options: a virtual device, a replayed trace or real
 * HID, each optionally wrapped in a trace recorder. `OpenSession` opens that session and `Connect`
 * runs its connect sequence, each at most once per command. The context's destructor and `Finish`
 * both close the link.
 */
#include <fstream>
#include <sstream>
#include <iostream>

#include "cli/cli.h"
#include "core/util/terminal_text.h"
#include "core/device/replay_io.h"
#include "core/device/trace_io.h"
#include "sim/front_end_device.h"
#include "sim/virtual_hid_io.h"

namespace orvane::cli {

namespace {

// Begins with three spaces; other texts are appended to it as they are.
constexpr const char* kNotConnected = "   未连接硬件！";

}  // namespace

// `Busy` names the lock holder. `PermissionDenied` appends the udev setup steps. Every other error
// gives the plain not-connected text.
std::string OpenFailureText(OpenError error, const LockHolder& holder) {
  if (error == OpenError::Busy) return DeviceBusyText(holder);
  if (error != OpenError::PermissionDenied) return kNotConnected;
  return std::string(kNotConnected) +
         " (the device is present but this user may not open it: install the udev rule "
         "70-orvane.rules into /etc/udev/rules.d (or install Orvane with the prefix /usr), run "
         "'udevadm control --reload' and replug the device; see README.md, \"Access without root\")";
}

// Goes to stderr with a pointer to `--help`, and the caller returns `kExitUsage`.
int UsageError(const std::string& message) {
  std::cerr << "orvane-cli: " << TerminalSafe(message, true) << "\n(see orvane-cli --help)\n";
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::cerr << "orvane-cli: " << TerminalSafe(message, true) << "\n";
  return kExitFailure;
}

// Strips any trailing mix of CR and LF: "ok\r\n" becomes "ok". Inner line breaks stay.
std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Accepts decimal, or hex after a "0x"/"0X" prefix. Signs and spaces are refused, and `value` is
// untouched on failure. "0x" alone is not hex and fails on the 'x'.
bool ParseNumber(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Ten digits at most: "00000000001" is refused although its value is small.
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + uint64_t(d);
    // Checked after every digit, so `v` never wraps. "4294967295" passes; "4294967296" fails at
    // its last digit.
    if (v > 0xFFFFFFFFull) return false;
  }
  value = uint32_t(v);
  return true;
}

CliContext::~CliContext() {
  if (m_session) m_session->Link().Close();
}

// Opens the session if needed, then runs the connect sequence only if no earlier call in this
// command connected it. A failed sequence prints the not-connected text and returns null.
CDeviceSession* CliContext::Connect() {
  CDeviceSession* session = OpenSession();
  if (!session) return nullptr;
  if (session->m_bConnected) return session;  // one connect sequence per command
  if (!session->RunConnectSequence()) {
    Failure(kNotConnected);
    return nullptr;
  }
  return session;
}

std::string CliContext::VirtualImagePath() const {
  return m_options.virtualImage.empty() ? sim::DefaultVirtualImagePath() : m_options.virtualImage;
}

// Returns the cached session if there is one. Otherwise the I/O is picked in this order: the
// virtual device first, then a replay file, then real HID. A trace file wraps whichever was
// chosen.
CDeviceSession* CliContext::CreateSession() {
  if (m_session) return m_session.get();
  std::unique_ptr<CHidIO> io;
  if (m_options.virtualDevice) {
    std::string error;
    m_device = sim::OpenFrontEndDevice(VirtualImagePath(), m_options.virtualLatencyUs, &error);
    if (!m_device) {
      Failure(error);
      return nullptr;
    }
    io = std::make_unique<sim::CVirtualHidIO>(m_device);
  } else if (!m_options.replayFile.empty()) {
    std::ifstream in(m_options.replayFile);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TraceEvent> events;
    std::string error;
    // `in` is tested after the whole read, so an unreadable file reports "cannot be read" rather
    // than a parse error.
    if (!in || !ParseTrace(text.str(), events, &error)) {
      Failure(m_options.replayFile + ": " + (in ? error : std::string("cannot be read")));
      return nullptr;
    }
    io = std::make_unique<CReplayHidIO>(std::move(events));
  } else {
    io = MakeHidApiIO();
  }
  if (!m_options.traceFile.empty()) {
    std::string error;
    // The trace wrapper takes ownership of the chosen I/O; on failure the session is not created.
    auto traced = CTraceHidIO::Create(std::move(io), m_options.traceFile, &error);
    if (!traced) {
      Failure(error);
      return nullptr;
    }
    io = std::move(traced);
  }
  m_session = std::make_unique<CDeviceSession>(std::move(io));
  return m_session.get();
}

// Creates the session if needed and opens it. An already open session is returned as it is; a
// failed open prints the reason from the link's last error and lock holder.
CDeviceSession* CliContext::OpenSession() {
  CDeviceSession* session = CreateSession();
  if (!session) return nullptr;
  if (session->IsOpen()) return session;
  if (!session->Open()) {
    Failure(OpenFailureText(session->Link().LastOpenError(), session->Link().LastOpenHolder()));
    return nullptr;
  }
  return session;
}

void CliContext::Finish() {
  if (m_session) m_session->Link().Close();
}

}  // namespace orvane::cli
