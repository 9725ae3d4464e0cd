// One update tool per logon session on Windows, as its sibling tools expect:
// the named mutex "QZ_APP_ONE_HANDLE" says that one of them runs, and a
// top-level window of class "UPDATE_FLASH_CLASS" (or a sibling's
// "UPDATE_PROGRAM_CLASS", "UPDATE_DATA_CLASS") is how a later start finds it
// and brings it to the front.
//
// The tool's own window is drawn by the toolkit, whose window class we cannot
// name; so the window of our class is a hidden one that stands for it
// (CInstanceWindow): whatever another program does to it (show, activate,
// a system command) or hands it (a file, with WM_COPYDATA) is passed on to
// the tool, and it never shows itself.
//
// Windows only; Qt-free, so the front end and the tests share it.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::win {

inline constexpr const wchar_t* kInstanceMutexName = L"QZ_APP_ONE_HANDLE";
inline constexpr const wchar_t* kInstanceWindowClass = L"UPDATE_FLASH_CLASS";
// The classes a later start looks for, in order: this tool's and its siblings'.
inline const std::vector<std::wstring>& InstanceWindowClasses() {
  static const std::vector<std::wstring> classes{kInstanceWindowClass, L"UPDATE_PROGRAM_CLASS",
                                                 L"UPDATE_DATA_CLASS"};
  return classes;
}

// The WM_COPYDATA record of a handed-over file: dwData is this tag, the data
// the file's full path in UTF-16 without a terminator.
inline constexpr ULONG_PTR kHandOverFileTag = 0x4F525646;  // "ORVF"
// Longest path handed over, in UTF-16 units (the wide functions' limit).
inline constexpr size_t kMaxHandOverPath = 32767;

// The named mutex, in the session's own namespace (no prefix); held while
// the object lives.
class CInstanceMutex {
 public:
  explicit CInstanceMutex(std::wstring name = kInstanceMutexName) : m_name(std::move(name)) {}
  ~CInstanceMutex();
  CInstanceMutex(const CInstanceMutex&) = delete;
  CInstanceMutex& operator=(const CInstanceMutex&) = delete;

  // False when the mutex existed already: a tool of the family runs. A mutex
  // that cannot be made for another reason counts as a first start (the tool
  // runs without it); `error` then says why.
  bool TakeFirst(std::string* error = nullptr);
  bool Held() const { return m_handle != nullptr; }

 private:
  std::wstring m_name;
  HANDLE m_handle = nullptr;
};

// What other programs ask of the tool through its window. Each runs on the
// thread that made the window, from its message loop, after the message that
// asked has been answered.
struct InstanceRequests {
  std::function<void()> toFront;                        // shown or activated by another program
  std::function<void(const std::string& path)> open;    // a handed-over file: full path, UTF-8
  std::function<void(unsigned id)> sysCommand;          // WM_SYSCOMMAND sent to the window
  // Asked when a file arrives, before it is answered: false refuses it (the
  // sender learns that it was not taken). Unset: files are always taken.
  std::function<bool()> takesFiles;
};

// The hidden window of our class. Make it on the GUI thread: that thread's
// message loop serves it.
class CInstanceWindow {
 public:
  explicit CInstanceWindow(InstanceRequests requests) : m_requests(std::move(requests)) {}
  ~CInstanceWindow();
  CInstanceWindow(const CInstanceWindow&) = delete;
  CInstanceWindow& operator=(const CInstanceWindow&) = delete;

  // Registers the class (once per process) and makes the window; false with
  // `error` when either fails.
  bool Create(std::string* error = nullptr, const std::wstring& className = kInstanceWindowClass);
  HWND Handle() const { return m_window; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Queue(std::function<void()> request);
  void RequestFront();
  void RunQueued();

  InstanceRequests m_requests;
  HWND m_window = nullptr;
  std::wstring m_className;
  std::deque<std::function<void()>> m_queue;
  bool m_posted = false;
  bool m_frontQueued = false;
};

// The file a WM_COPYDATA record hands over, as UTF-8; nullopt unless the
// record is ours and the path is one the tool may look at: tagged, a whole
// number of UTF-16 units, valid UTF-16, no NUL, bounded, and full (a drive's
// "X:\" or a "\\" network or device path, never relative to a folder or a
// drive's current folder).
std::optional<std::string> HandedOverFile(const COPYDATASTRUCT* record);

// The running tool's window: the first top-level window of the classes, in
// their order; null when none exists.
HWND FindInstanceWindow(const std::vector<std::wstring>& classes = InstanceWindowClasses());

// Brings `window` (another process's) to the front as a sibling start does:
// this thread attached to the foreground window's input, the window shown
// normally (restored when minimised), made topmost and back without moving,
// made the foreground window. Its process may also take the foreground
// itself afterwards.
void BringWindowToFront(HWND window);

// Hands `path` (UTF-8, full) to the tool behind `window`; true only when it
// took it, within `timeoutMs`.
bool HandOverFile(HWND window, const std::string& path, DWORD timeoutMs = 5000);

// A system command to the tool behind `window`; true when it was delivered.
bool SendSysCommand(HWND window, unsigned id, DWORD timeoutMs = 5000);

// `path` (UTF-8) as a full path against the current folder; unchanged when
// the system cannot make one.
std::string FullPath(const std::string& path);

}  // namespace orvane::win
