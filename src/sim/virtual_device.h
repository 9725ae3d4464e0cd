// The virtual device: a model of the detector's firmware behind the command
// protocol. Two storage areas of `capacity` bytes (erased 0xFF), 256-byte
// pages, 4096-byte sectors. It checks what the firmware checks: packet length,
// marker and checksum, the fixed words of the queries, page and sector ranges,
// and the sum announced for written data (plain or scrambled). A rejected
// request gets a reply with a non-zero status and changes nothing.
//
// Thread-safe: the host link and the test harness (plug, unplug, faults) may
// call it from different threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/device/hid_cmd.h"
#include "core/device/hid_io.h"

namespace orvane::sim {

// Reply status words of the model (0 is success).
enum : uint32_t {
  kStatusBadPacket = 1,     // wrong length, marker or checksum
  kStatusBadParameter = 2,  // page or sector out of range, bad area, wrong fixed words
  kStatusBadChecksum = 3,   // written data does not match the announced sum
  kStatusUnknownCommand = 4,
  kStatusInjectedFailure = 0x55,
};

struct VirtualDeviceConfig {
  uint32_t bootVersion = 1011;
  uint32_t capacity = kDefaultCapacity;  // bytes per area; a multiple of 4096
};

enum class FaultKind {
  DropReply,      // command N gets no reply
  CorruptReply,   // command N's reply has a wrong checksum
  FailCommand,    // command N is not carried out and its reply reports failure
  TimeoutReport,  // report N (either direction) does not complete
  Disconnect,     // the device is unplugged at report N
  KillHost,       // the host process dies (SIGKILL) as report N starts: a user
                  // killing the tool, or a crash, half-way through an exchange
};

// N counts from 1: commands are the packets the device took as commands,
// reports every report the host tried to move (either direction), both
// counted from the moment the fault is armed.
struct Fault {
  FaultKind kind;
  uint64_t n;
};

// Faults written as text, for a harness that drives another process:
// "KIND@N[,KIND@N...]" with KIND one of drop-reply, corrupt-reply,
// fail-command, timeout, disconnect, kill-host. False, with `error` set, for
// anything else.
bool ParseFaults(std::string_view text, std::vector<Fault>& faults, std::string* error);

enum class WireResult { Ok, Timeout, Disconnected };

class CVirtualDevice {
 public:
  // A device whose memory lives in this process only.
  explicit CVirtualDevice(VirtualDeviceConfig config = {});
  ~CVirtualDevice();
  CVirtualDevice(const CVirtualDevice&) = delete;
  CVirtualDevice& operator=(const CVirtualDevice&) = delete;

  const VirtualDeviceConfig& Config() const { return m_config; }
  uint32_t PageCount() const { return m_config.capacity / uint32_t(kPageSize); }

  // --- the wire, as the host's link sees it ---
  WireResult HostWrite(const Report& report);
  WireResult HostRead(Report& report);
  // The host drops the input reports already waiting (no report is moved on the wire).
  void HostDiscardInput();
  // Plug generation: changes on every unplug, so a link opened before it is dead.
  uint64_t Generation() const;
  bool IsPlugged() const;

  // --- the test harness ---
  void Plug();
  void Unplug();
  void AddFault(Fault fault);
  void ClearFaults();
  void SetLatency(std::chrono::microseconds perReport);
  std::chrono::microseconds Latency() const;

  // Direct memory access for set-up and checks (not through the protocol).
  std::vector<uint8_t> ReadPageDirect(uint8_t area, uint32_t page) const;
  void WritePageDirect(uint8_t area, uint32_t page, std::span<const uint8_t> data);
  std::span<const uint8_t> AreaBytes(uint8_t area) const;

  struct Stats {
    uint64_t commands = 0;        // packets taken as commands
    uint64_t rejected = 0;        // replies with a non-zero status
    uint64_t pagesWritten = 0;
    uint64_t pagesRead = 0;
    uint64_t sectorsErased = 0;
    uint64_t finishes = 0;
    uint64_t closes = 0;
    uint64_t reports = 0;  // reports the host tried to move, either direction
    uint64_t abandonedWrites = 0;  // page writes cut short by a new command
  };
  Stats GetStats() const;
  // For each command taken (in order, the first 4096): its code and the number
  // of the report that carried it, so tests can aim a fault at a command.
  struct CommandRecord {
    uint8_t code;
    uint64_t report;
  };
  std::vector<CommandRecord> CommandLog() const;

  // The memory image file (64-byte header, then both areas), so that
  // successive runs and other processes see the same device. An opened image
  // is mapped shared: every page the device stores or erases is in the file
  // at once, as on flash, and stays there when the host process is killed.
  //
  // Opens the image at `path` (a regular file, never through a link); when
  // there is none and `makeNew` is given, first creates it from the device
  // `makeNew` returns, keeping an image another process created meanwhile.
  static std::unique_ptr<CVirtualDevice> OpenImage(
      const std::string& path, std::string* error,
      const std::function<std::unique_ptr<CVirtualDevice>()>& makeNew = {});
  // Writes this device's memory to a new image at `path`: a temporary file
  // with a unique name made exclusively beside it, renamed into place only if
  // nothing is there (`*exists` is then set), so no planted link is written
  // through and no image is replaced under a process that has it mapped.
  bool CreateImage(const std::string& path, std::string* error, bool* exists = nullptr) const;
  // The image this device lives in; empty when its memory is its own. A link
  // to such a device locks the image while it is open (one process at a
  // time), and the device follows the image's plug state (IMAGE.unplugged):
  // unplugged from another process, it is cut off within kPlugLookPeriod.
  const std::string& ImagePath() const { return m_imagePath; }
  // Whether `fd` is open on this device's image file (not one put in its place).
  bool IsImageFile(int fd) const;
  static constexpr std::chrono::milliseconds kPlugLookPeriod{10};

 private:
  // `imageFile`: the image, kept open (a descriptor, or a handle on Windows).
  CVirtualDevice(VirtualDeviceConfig config, void* mapping, size_t mappingSize, intptr_t imageFile,
                 std::string imagePath, uint64_t imageDev, uint64_t imageIno);

  struct Receive {
    bool active = false;
    bool accept = false;  // false: swallow the data, then reply with `status`
    uint32_t status = 0;
    uint8_t area = 0;
    uint32_t firstPage = 0;
    uint32_t pageCount = 0;
    uint32_t lengthWord = 0;
    uint32_t checksumWord = 0;
    uint64_t commandIndex = 0;
    std::vector<uint8_t> data;
  };

  bool ReportFault(FaultKind kind);
  // Counts a report and applies the per-report faults armed for it.
  WireResult StartReport();
  bool CommandFault(FaultKind kind, uint64_t commandIndex) const;
  void HandleCommand(const Report& report);
  void HandleData(const Report& report);
  static bool LooksLikeCommand(const Report& report);
  void QueueReply(uint8_t code, uint32_t status, uint32_t result, uint64_t commandIndex);
  void QueueReport(const Report& report);
  uint8_t* Area(uint8_t area) const { return m_memory + size_t(area) * m_config.capacity; }
  static size_t PageOffset(uint8_t area, uint32_t page, uint32_t capacity) {
    return size_t(area) * capacity + size_t(page) * kPageSize;
  }
  // The memory, at offsets from the start of area 0. Another process may cut
  // the image short at any moment (a mapped page past the file's end would
  // end this process), so an image is reached through its platform side,
  // which fails instead; a device whose image failed it is unplugged for good.
  bool LoadBytes(size_t at, uint8_t* dest, size_t length) const;
  bool StoreBytes(size_t at, const uint8_t* src, size_t length);
  bool FillBytes(size_t at, uint8_t value, size_t length);
  void LoseImage();
  // The platform side of an image: whole, read, written.
  bool ImageWhole() const;
  bool ImageLoad(size_t at, uint8_t* dest, size_t length) const;
  bool ImageStore(size_t at, const uint8_t* src, size_t length);
  void UnplugLocked();
  void FollowPlugMarker();

  VirtualDeviceConfig m_config;
  // Both areas, one after the other: in m_owned, or in the shared mapping of
  // the image (after its header).
  uint8_t* m_memory = nullptr;
  std::vector<uint8_t> m_owned;
  void* m_mapping = nullptr;
  size_t m_mappingSize = 0;
  intptr_t m_imageFile = -1;
  bool m_imageLost = false;  // the image was found cut short
  std::string m_imagePath;
  uint64_t m_imageDev = 0, m_imageIno = 0;
  std::chrono::steady_clock::time_point m_lastPlugLook{};
  std::deque<Report> m_out;  // reports waiting for the host to read
  Receive m_receive;
  std::vector<Fault> m_faults;  // n made absolute when armed
  uint64_t m_reportIndex = 0;
  std::vector<CommandRecord> m_commandLog;
  bool m_plugged = true;
  uint64_t m_generation = 1;
  std::chrono::microseconds m_latency{0};
  Stats m_stats;
  mutable std::mutex m_mutex;
};

// Factory contents of a new virtual device: a generation-3 settings page and,
// when the capacity allows, an area table whose section-4 area starts with
// the date stamp kFactoryDateStamp (2025-06-01), and the brand page.
inline constexpr uint32_t kFactoryTableEnd = 0x35B000;
inline constexpr uint32_t kFactoryDateStamp = 1748736000;
std::unique_ptr<CVirtualDevice> MakeFactoryDevice(VirtualDeviceConfig config = {});

}  // namespace orvane::sim
