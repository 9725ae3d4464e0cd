#include "core/instance/instance_win.h"

#include <cstring>

#include "core/util/win_text.h"

namespace orvane::win {

namespace {

// Runs what the window has queued; posted to itself.
constexpr UINT kRunQueued = WM_APP + 1;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "X:\..." or "\\server\share\..." ("\\?\X:\..." too); never "X:name" (the
// drive's current folder) or a name relative to ours.
bool IsFullPath(std::wstring_view path) {
  if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && IsSeparator(path[2]))
    return true;
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

// "\\.\" names a device, never a file to update from.
bool IsDevicePath(std::wstring_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == L'.' && IsSeparator(path[3]);
}

void AllowToTakeForeground(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process) ::AllowSetForegroundWindow(process);
}

}  // namespace

CInstanceMutex::~CInstanceMutex() {
  if (m_handle) ::CloseHandle(m_handle);
}

bool CInstanceMutex::TakeFirst(std::string* error) {
  if (m_handle) return true;
  ::SetLastError(ERROR_SUCCESS);
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, m_name.c_str());
  const DWORD code = ::GetLastError();
  if (handle && code == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    return false;
  }
  if (!handle) {
    // Nothing says that a tool runs: this one does, without the lock.
    if (error) *error = "cannot make the mutex: " + SystemErrorText(code);
    return true;
  }
  m_handle = handle;
  return true;
}

CInstanceWindow::~CInstanceWindow() {
  if (m_window) {
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    ::DestroyWindow(m_window);
  }
}

bool CInstanceWindow::Create(std::string* error, const std::wstring& className) {
  if (m_window) return true;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &CInstanceWindow::WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = className.c_str();
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    if (error) *error = "cannot register the window class: " + SystemErrorText(::GetLastError());
    return false;
  }
  m_className = className;
  // Top-level (a message-only window is not found by FindWindow), never shown.
  m_window = ::CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, this);
  if (!m_window) {
    if (error) *error = "cannot make the window: " + SystemErrorText(::GetLastError());
    return false;
  }
  return true;
}

LRESULT CALLBACK CInstanceWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<CInstanceWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->m_window) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT CInstanceWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      // The record lives only while the sender waits: the path is copied.
      std::optional<std::string> path = HandedOverFile(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      if (!path || !m_requests.open || (m_requests.takesFiles && !m_requests.takesFiles())) return FALSE;
      Queue([this, file = std::move(*path)] { m_requests.open(file); });
      return TRUE;
    }
    case WM_WINDOWPOSCHANGING: {
      // Shown by another program (a sibling's start shows what it finds):
      // this window stays hidden and the tool's own comes up instead.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (pos && (pos->flags & SWP_SHOWWINDOW)) {
        pos->flags &= ~UINT(SWP_SHOWWINDOW);
        RequestFront();
      }
      return 0;
    }
    case WM_ACTIVATE:
      // Made the foreground window: the tool's own window takes it over.
      if (LOWORD(wParam) != WA_INACTIVE) RequestFront();
      return 0;
    case WM_SYSCOMMAND: {
      const unsigned id = unsigned(wParam);
      if ((id & 0xFFF0) == SC_RESTORE) {
        RequestFront();
      } else if (m_requests.sysCommand) {
        Queue([this, id] { m_requests.sysCommand(id); });
      }
      return 0;
    }
    case WM_CLOSE:
      return 0;  // it ends with the tool, not when another program asks
    case kRunQueued:
      RunQueued();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(m_window, message, wParam, lParam);
}

void CInstanceWindow::Queue(std::function<void()> request) {
  m_queue.push_back(std::move(request));
  // The sender is answered first; the request runs from the loop.
  if (!m_posted) m_posted = ::PostMessageW(m_window, kRunQueued, 0, 0) != 0;
}

void CInstanceWindow::RequestFront() {
  // Showing and activating come one after the other: one request for all.
  if (m_frontQueued) return;
  m_frontQueued = true;
  Queue([this] {
    m_frontQueued = false;
    if (::IsWindowVisible(m_window)) ::ShowWindow(m_window, SW_HIDE);
    if (m_requests.toFront) m_requests.toFront();
  });
}

void CInstanceWindow::RunQueued() {
  m_posted = false;
  while (!m_queue.empty()) {
    // A request may open a modal loop that runs later ones: each is taken
    // off the queue before it runs, so the order holds.
    std::function<void()> request = std::move(m_queue.front());
    m_queue.pop_front();
    request();
  }
}

std::optional<std::string> HandedOverFile(const COPYDATASTRUCT* record) {
  if (!record || record->dwData != kHandOverFileTag || !record->lpData) return std::nullopt;
  const DWORD bytes = record->cbData;
  if (bytes == 0 || bytes % sizeof(wchar_t) != 0 || bytes / sizeof(wchar_t) > kMaxHandOverPath) return std::nullopt;
  std::wstring path(bytes / sizeof(wchar_t), L'\0');
  std::memcpy(path.data(), record->lpData, bytes);  // the sender's buffer need not be aligned
  if (path.find(L'\0') != std::wstring::npos || !IsFullPath(path) || IsDevicePath(path)) return std::nullopt;
  // Only whole UTF-16: a lone surrogate would be changed on the way.
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path.data(), int(path.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

HWND FindInstanceWindow(const std::vector<std::wstring>& classes) {
  for (const std::wstring& name : classes)
    if (HWND window = ::FindWindowW(name.c_str(), nullptr)) return window;
  return nullptr;
}

void BringWindowToFront(HWND window) {
  AllowToTakeForeground(window);
  // The foreground may be given only by its owner: this thread borrows its
  // input for the moment.
  const DWORD self = ::GetCurrentThreadId();
  HWND foreground = ::GetForegroundWindow();
  const DWORD foregroundThread = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
  const bool attached =
      foregroundThread && foregroundThread != self && ::AttachThreadInput(self, foregroundThread, TRUE);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetForegroundWindow(window);
  if (attached) ::AttachThreadInput(self, foregroundThread, FALSE);
}

bool HandOverFile(HWND window, const std::string& path, DWORD timeoutMs) {
  std::wstring wide = Widen(path);
  if (wide.empty() || wide.size() > kMaxHandOverPath) return false;
  COPYDATASTRUCT record{};
  record.dwData = kHandOverFileTag;
  record.cbData = DWORD(wide.size() * sizeof(wchar_t));
  record.lpData = wide.data();
  // The tool comes to the front with the file; it may take the foreground.
  AllowToTakeForeground(window);
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             timeoutMs, &answer))
    return false;
  return answer == TRUE;
}

bool SendSysCommand(HWND window, unsigned id, DWORD timeoutMs) {
  DWORD_PTR answer = 0;
  return ::SendMessageTimeoutW(window, WM_SYSCOMMAND, id, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMs, &answer) != 0;
}

std::string FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return path;
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return Narrow(full);
}

}  // namespace orvane::win
