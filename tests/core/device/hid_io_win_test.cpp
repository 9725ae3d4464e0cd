// The Windows HID backend: enumeration against what the system offers (none
// of ours), the one-process rule with the holder named, and the bounded
// overlapped transfer on a pipe standing in for the device.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/device/hid_io.h"
#include "core/device/hid_transfer_win.h"
#include "test_files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using win::TransferEnd;

TEST(WinHidIO, EnumerationFindsNoForeignDeviceAndMissingPathsAreNotFound) {
  auto io = MakeHidApiIO();
  // Whatever HID devices the system has, only ours may be listed.
  for (const std::string& path : io->EnumerateTargets()) EXPECT_TRUE(IsTargetDevicePath(path)) << path;
  EXPECT_FALSE(io->OpenPath("\\\\?\\hid#vid_0416&pid_b500#0&0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
  EXPECT_EQ(io->LastOpenError(), OpenError::NotFound);
  EXPECT_FALSE(io->IsOpen());
  Report r{};
  size_t n = 99;
  EXPECT_FALSE(io->ReadReport(r, &n));
  EXPECT_EQ(n, 0u);
  io->Close();
  io->Close();  // twice: harmless
}

TEST(WinHidIO, SecondOpenerIsRefusedAndToldWhoHasTheDevice) {
  std::random_device rd;
  const fs::path file = fs::temp_directory_path() / ("orvane-hid-" + std::to_string(rd()));
  test::WriteWholeFile(file.string(), std::string(65, '\0'));
  auto first = MakeHidApiIO(), second = MakeHidApiIO();
  ASSERT_TRUE(first->OpenPath(file.string()));
  EXPECT_TRUE(first->IsOpen());
  EXPECT_FALSE(second->OpenPath(file.string()));
  EXPECT_EQ(second->LastOpenError(), OpenError::Busy);
  EXPECT_EQ(second->LastOpenHolder().pid, int(::GetCurrentProcessId()));
  EXPECT_NE(second->LastOpenHolder().program.find("core_tests"), std::string::npos)
      << second->LastOpenHolder().program;
  // Nor may anyone else read or write it meanwhile.
  for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
    HANDLE h = ::CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  first->Close();
  EXPECT_TRUE(second->OpenPath(file.string()));
  second->Close();
  fs::remove(file);
}

// A message pipe: the server end plays the device, the client end is opened
// overlapped as the backend opens an interface.
class PipeDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    const std::wstring name = L"\\\\.\\pipe\\orvane-hid-" + std::to_wstring(rd());
    m_server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                  4096, 4096, 0, nullptr);
    ASSERT_NE(m_server, INVALID_HANDLE_VALUE);
    m_client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(m_client, INVALID_HANDLE_VALUE);
    m_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_cancel = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    for (HANDLE h : {m_client, m_server, m_done, m_cancel})
      if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  void DeviceSends(const std::string& bytes) {
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(m_server, bytes.data(), DWORD(bytes.size()), &n, nullptr));
  }
  TransferEnd Read(Report& r, DWORD& n) {
    return win::TransferReport(m_client, false, r.data(), DWORD(r.size()), m_done, m_cancel, kTransferTimeoutMs, &n);
  }

  HANDLE m_server = INVALID_HANDLE_VALUE, m_client = INVALID_HANDLE_VALUE;
  HANDLE m_done = nullptr, m_cancel = nullptr;
};

TEST_F(PipeDevice, ReadsEndDoneTimedOutOrCancelledAndNothingIsLost) {
  Report r;
  r.fill(0xEE);
  DWORD n = 99;
  // The device says nothing: the read ends after its bound, cancelled.
  EXPECT_EQ(Read(r, n), TransferEnd::TimedOut);
  EXPECT_EQ(n, 0u);
  // What it sends next arrives whole in the next read, not in the one given up.
  std::string report(65, '\0');
  for (size_t i = 0; i < report.size(); ++i) report[i] = char(i);
  DeviceSends(report);
  EXPECT_EQ(Read(r, n), TransferEnd::Done);
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 65), report);
  // A shorter report still counts, with its length.
  DeviceSends(std::string(10, 'x'));
  EXPECT_EQ(Read(r, n), TransferEnd::Done);
  EXPECT_EQ(n, 10u);
  // Cancelled from elsewhere: ends at once and the event is taken back.
  ::SetEvent(m_cancel);
  EXPECT_EQ(Read(r, n), TransferEnd::Cancelled);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(::WaitForSingleObject(m_cancel, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(Read(r, n), TransferEnd::TimedOut);
}

TEST_F(PipeDevice, WritesGoOutWholeAndAGoneDeviceFails) {
  Report r;
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(255 - i);
  DWORD n = 0;
  EXPECT_EQ(win::TransferReport(m_client, true, r.data(), DWORD(r.size()), m_done, m_cancel, kTransferTimeoutMs, &n),
            TransferEnd::Done);
  EXPECT_EQ(n, 65u);
  char got[128];
  DWORD read = 0;
  ASSERT_TRUE(::ReadFile(m_server, got, sizeof got, &read, nullptr));
  ASSERT_EQ(read, 65u);
  EXPECT_EQ(std::memcmp(got, r.data(), 65), 0);

  ::CloseHandle(m_server);
  m_server = INVALID_HANDLE_VALUE;
  EXPECT_EQ(Read(r, n), TransferEnd::Failed);
  EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace orvane
