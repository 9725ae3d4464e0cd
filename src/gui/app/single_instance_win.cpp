// Windows: the named mutex "QZ_APP_ONE_HANDLE" of the logon session, and a
// hidden window of class "UPDATE_FLASH_CLASS" that later starts and the
// sibling tools find; what they do to it reaches the window of the tool
// (core/instance/instance_win.h). There is no folder: `dir` only names the
// session's namespace in what is said.
#include "gui/app/single_instance.h"

#include <memory>

#include "core/instance/instance_win.h"

namespace orvane {

namespace {

struct Native {
  win::CInstanceMutex mutex;
  std::unique_ptr<win::CInstanceWindow> window;  // goes before the mutex is let go
};

HWND WindowOfClass(const QString& className) {
  return ::FindWindowW(reinterpret_cast<const wchar_t*>(className.utf16()), nullptr);
}

}  // namespace

QByteArray AbsoluteLocalPath(const QByteArray& path) {
  return QByteArray::fromStdString(win::FullPath(path.toStdString()));
}

QStringList InstanceClassNames() {
  return {QStringLiteral("UPDATE_FLASH_CLASS"), QStringLiteral("UPDATE_PROGRAM_CLASS"),
          QStringLiteral("UPDATE_DATA_CLASS")};
}

CSingleInstance::CSingleInstance(QString dir, QObject* parent) : QObject(parent), m_dir(std::move(dir)) {}

CSingleInstance::~CSingleInstance() { m_native.reset(); }

QString CSingleInstance::DefaultDirectory(QString*) {
  // The mutex and the window belong to the logon session, as the siblings'
  // do: nothing of ours lies in a folder others could reach.
  return QStringLiteral("Local");
}

void CSingleInstance::Refuse(const QString& why) {
  m_refusal = why;
  m_native.reset();
}

bool CSingleInstance::TryBecomeFirst() {
  if (m_first) return true;
  m_refusal.clear();
  auto native = std::make_shared<Native>();
  // A mutex that cannot be made at all does not keep the tool from running.
  if (!native->mutex.TakeFirst()) return false;
  native->window = std::make_unique<win::CInstanceWindow>(win::InstanceRequests{
      [this] { emit ActivateRequested(QByteArray()); },
      [this](const std::string& path) { emit OpenRequested(QByteArray::fromStdString(path), QByteArray()); },
      [this](unsigned id) { emit SysCommandRequested(id); },
      [this] { return !m_takesFiles || m_takesFiles(); }});
  std::string error;
  // Without the window a later start could not find the tool, and would
  // lose its file.
  if (!native->window->Create(&error)) {
    Refuse(QString::fromStdString(error));
    return false;
  }
  m_native = std::move(native);
  m_first = true;
  return true;
}

bool CSingleInstance::SendRequest(const QString&, const QString& className, const QByteArray& line, int timeoutMs) {
  HWND window = WindowOfClass(className);
  if (!window) return false;
  const QList<QByteArray> words = line.trimmed().split(' ');
  if (words.isEmpty()) return false;
  if (words[0] == "activate" && words.size() <= 2) {
    win::BringWindowToFront(window);
    return true;
  }
  if (words[0] == "open" && (words.size() == 2 || words.size() == 3)) {
    const auto path = QByteArray::fromBase64Encoding(words[1], QByteArray::AbortOnBase64DecodingErrors);
    return path && win::HandOverFile(window, (*path).toStdString(), DWORD(timeoutMs));
  }
  if (words[0] == "syscommand" && words.size() == 2) {
    bool ok = false;
    const unsigned id = words[1].toUInt(&ok, 0);
    return ok && win::SendSysCommand(window, id, DWORD(timeoutMs));
  }
  return false;
}

bool CSingleInstance::AskToFront(const QString&, const QByteArray&, int) {
  // The siblings know no requests of ours: the window is brought up as
  // they bring up each other's.
  HWND window = win::FindInstanceWindow();
  if (!window) return false;
  win::BringWindowToFront(window);
  return true;
}

bool CSingleInstance::AskToOpen(const QString& dir, const QByteArray& path, const QByteArray& token, int timeoutMs) {
  const QByteArray full = AbsoluteLocalPath(path);
  // Only this tool takes a file; the siblings are only asked to the front.
  if (HWND window = WindowOfClass(QLatin1String(kWindowClassName));
      window && !full.isEmpty() && win::HandOverFile(window, full.toStdString(), DWORD(timeoutMs)))
    return true;
  AskToFront(dir, token, timeoutMs);
  return false;
}

}  // namespace orvane
