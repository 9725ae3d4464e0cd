// One tool per session on Windows: the mutex, the window a later start
// finds, and what that window takes from other programs.
#include <gtest/gtest.h>

#include "core/instance/instance_win.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvane::win {
namespace {

// Names of our own, so a tool running beside the tests is never touched.
std::wstring TestName(const wchar_t* what) {
  return L"OrvaneTest_" + std::wstring(what) + L"_" + std::to_wstring(::GetCurrentProcessId());
}

// Serves this thread's windows until `done` holds; false if it never did.
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

std::optional<std::string> Record(ULONG_PTR tag, const void* data, DWORD bytes) {
  COPYDATASTRUCT record{};
  record.dwData = tag;
  record.cbData = bytes;
  record.lpData = const_cast<void*>(data);
  return HandedOverFile(&record);
}

std::optional<std::string> Path(const std::wstring& path) {
  return Record(kHandOverFileTag, path.data(), DWORD(path.size() * sizeof(wchar_t)));
}

TEST(WinInstance, HandedOverFilesAreFullPathsInWholeUtf16) {
  const std::wstring chinese = L"C:\\\u66F4\u65B0\\\u6570\u636E.qzv";  // C:\更新\数据.qzv
  EXPECT_EQ(Path(chinese), std::optional<std::string>("C:\\\xE6\x9B\xB4\xE6\x96\xB0\\\xE6\x95\xB0\xE6\x8D\xAE.qzv"));
  struct Case {
    std::wstring path;
    bool taken;
  } cases[] = {
      {L"d:/x/a.qzv", true},
      {L"\\\\server\\share\\a.qzv", true},
      {L"\\\\?\\C:\\long\\a.qzv", true},
      {L"a.qzv", false},               // relative to a folder of the sender's
      {L"C:a.qzv", false},             // relative to the drive's current folder
      {L"\\a.qzv", false},             // relative to the current drive
      {L"\\\\.\\PhysicalDrive0", false},  // a device
      {L"\\\\", false},
      {L"1:\\a.qzv", false},
      {std::wstring(L"C:\\a\0b.qzv", 10), false},  // NUL inside
      {L"C:\\a\xD800.qzv", false},                  // a lone surrogate
      {L"C:\\" + std::wstring(kMaxHandOverPath - 3, L'a'), true},
      {L"C:\\" + std::wstring(kMaxHandOverPath - 2, L'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(Path(c.path).has_value(), c.taken) << c.path.size();

  const std::wstring good = L"C:\\a.qzv";
  EXPECT_FALSE(Record(kHandOverFileTag + 1, good.data(), DWORD(good.size() * 2)));  // not ours
  EXPECT_FALSE(Record(kHandOverFileTag, good.data(), DWORD(good.size() * 2 - 1)));  // half a unit
  EXPECT_FALSE(Record(kHandOverFileTag, good.data(), 0));
  EXPECT_FALSE(Record(kHandOverFileTag, nullptr, 16));
  EXPECT_FALSE(HandedOverFile(nullptr));
  // Where the sender's buffer lies does not matter.
  std::vector<char> odd(good.size() * 2 + 1);
  std::memcpy(odd.data() + 1, good.data(), good.size() * 2);
  EXPECT_EQ(Record(kHandOverFileTag, odd.data() + 1, DWORD(good.size() * 2)), std::optional<std::string>("C:\\a.qzv"));
}

TEST(WinInstance, MutexSaysWhetherAToolRunsUntilItsHolderEnds) {
  const std::wstring name = TestName(L"mutex");
  auto first = std::make_unique<CInstanceMutex>(name);
  EXPECT_TRUE(first->TakeFirst());
  EXPECT_TRUE(first->Held());
  CInstanceMutex second(name);
  EXPECT_FALSE(second.TakeFirst());
  EXPECT_FALSE(second.Held());
  first.reset();
  EXPECT_TRUE(second.TakeFirst());
  // A name the system refuses (a folder of the namespace that is not there)
  // is no reason not to run.
  CInstanceMutex broken(L"NoSuchNamespace\\" + name);
  std::string error;
  EXPECT_TRUE(broken.TakeFirst(&error));
  EXPECT_FALSE(broken.Held());
  EXPECT_FALSE(error.empty());
}

TEST(WinInstance, LaterStartFindsTheClassesInTheirOrder) {
  const std::vector<std::wstring> classes{TestName(L"flash"), TestName(L"program"), TestName(L"data")};
  EXPECT_EQ(FindInstanceWindow(classes), nullptr);
  CInstanceWindow data({});
  std::string error;
  ASSERT_TRUE(data.Create(&error, classes[2])) << error;
  EXPECT_EQ(FindInstanceWindow(classes), data.Handle());
  CInstanceWindow program({});
  ASSERT_TRUE(program.Create(nullptr, classes[1]));
  EXPECT_EQ(FindInstanceWindow(classes), program.Handle());
  {
    CInstanceWindow flash({});
    ASSERT_TRUE(flash.Create(nullptr, classes[0]));
    EXPECT_EQ(FindInstanceWindow(classes), flash.Handle());
  }
  EXPECT_EQ(FindInstanceWindow(classes), program.Handle());
}

TEST(WinInstance, WindowPassesOnWhatALaterStartAsksAndStaysHidden) {
  std::vector<std::string> opened;
  std::vector<unsigned> commands;
  int fronts = 0;
  bool takesFiles = true;
  CInstanceWindow window({[&] { ++fronts; }, [&](const std::string& path) { opened.push_back(path); },
                          [&](unsigned id) { commands.push_back(id); }, [&] { return takesFiles; }});
  ASSERT_TRUE(window.Create(nullptr, TestName(L"window")));
  HWND handle = window.Handle();

  // Another thread plays the later start: its messages wait for this
  // thread's loop, as another process's would.
  const std::string file = "C:\\\xE6\x9B\xB4\xE6\x96\xB0\\a.qzv";
  std::atomic<bool> done{false};
  bool handed = false, refused = true, commanded = false;
  std::thread later([&] {
    handed = HandOverFile(handle, file);
    // A record that is not ours is not taken.
    const std::wstring other = L"C:\\b.qzv";
    COPYDATASTRUCT record{7, DWORD(other.size() * 2), const_cast<wchar_t*>(other.data())};
    DWORD_PTR answer = 1;
    refused = ::SendMessageTimeoutW(handle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record), SMTO_BLOCK, 5000,
                                    &answer) &&
              answer == FALSE;
    commanded = SendSysCommand(handle, 0x0010);
    BringWindowToFront(handle);
    done = true;
  });
  const bool finished = PumpUntil([&] { return done && fronts > 0 && commands.size() == 1 && opened.size() == 1; });
  later.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(handed);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(commanded);
  EXPECT_EQ(opened, std::vector<std::string>{file});
  EXPECT_EQ(commands, std::vector<unsigned>{0x0010});
  EXPECT_FALSE(::IsWindowVisible(handle));

  // Showing it from this thread as well: still hidden, the tool comes up.
  const int before = fronts;
  ::ShowWindow(handle, SW_SHOWNORMAL);
  ASSERT_TRUE(PumpUntil([&] { return fronts > before; }));
  EXPECT_FALSE(::IsWindowVisible(handle));
  // While the tool cannot choose a file (a job writes) the sender hears so.
  takesFiles = false;
  std::atomic<bool> refusedFile{false};
  std::thread refused2([&] { refusedFile = !HandOverFile(handle, file); });
  ASSERT_TRUE(PumpUntil([&] { return refusedFile.load(); }));
  refused2.join();
  EXPECT_EQ(opened.size(), 1u);

  // Another program's WM_CLOSE does not end it.
  ::SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(handle));
}

}  // namespace
}  // namespace orvane::win
