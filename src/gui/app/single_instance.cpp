#include "gui/app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace orvane {

namespace {

// Room for "open", a path of kMaxPath bytes in base64 and a token.
constexpr qsizetype kMaxLine = 6144;
constexpr qsizetype kMaxPath = 4095;
constexpr qsizetype kMaxToken = 256;

QString SocketPath(const QString& dir, const QString& className) { return QDir(dir).filePath(className); }

// Tokens and numbers are printable ASCII; anything else is not a request of ours.
bool Printable(const QByteArray& bytes) {
  for (const char c : bytes)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// A path another process hands over: absolute, bounded, without control
// characters (no NUL to cut it short, nothing to play with a status line).
bool UsablePath(const QByteArray& path) {
  if (path.isEmpty() || path.size() > kMaxPath || path[0] != '/') return false;
  for (const char c : path)
    if (uint8_t(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

QStringList InstanceClassNames() {
  return {QStringLiteral("UPDATE_FLASH_CLASS"), QStringLiteral("UPDATE_PROGRAM_CLASS"),
          QStringLiteral("UPDATE_DATA_CLASS")};
}

CSingleInstance::CSingleInstance(QString dir, QObject* parent) : QObject(parent), m_dir(std::move(dir)) {
  connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
}

CSingleInstance::~CSingleInstance() {
  m_server.close();
  if (m_lock) m_lock->unlock();
}

QString CSingleInstance::DefaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool CSingleInstance::TryBecomeFirst() {
  if (m_first) return true;
  QDir().mkpath(m_dir);
  m_lock = std::make_unique<QLockFile>(QDir(m_dir).filePath(QLatin1String(kInstanceLockName)));
  // Never stale by age: only a holder that no longer runs gives it up.
  m_lock->setStaleLockTime(0);
  if (!m_lock->tryLock(100)) {
    m_lock.reset();
    return false;
  }
  m_first = true;
  // Only this user may connect. A socket file left by a crashed run is ours
  // to remove: we hold the lock.
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = SocketPath(m_dir, QLatin1String(kWindowClassName));
  if (!m_server.listen(path)) {
    QLocalServer::removeServer(path);
    m_server.listen(path);  // without it the tool still runs; it just cannot be found
  }
  return true;
}

void CSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = m_server.nextPendingConnection()) {
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype end = buffer->indexOf('\n');
      if (end < 0) {
        if (buffer->size() > kMaxLine) socket->abort();
        return;
      }
      const QByteArray line = buffer->left(end).trimmed();
      buffer->clear();
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      // The request may open a window; the socket is done with first.
      Handle(line);
    });
  }
}

void CSingleInstance::Handle(const QByteArray& line) {
  const QList<QByteArray> words = line.split(' ');
  if (words.isEmpty()) return;
  if (words[0] == "activate" && words.size() <= 2) {
    const QByteArray token = words.size() == 2 ? words[1] : QByteArray();
    if (token.size() <= 256 && Printable(token)) emit ActivateRequested(token);
  } else if (words[0] == "open" && (words.size() == 2 || words.size() == 3)) {
    const QByteArray token = words.size() == 3 ? words[2] : QByteArray();
    if (token.size() > kMaxToken || !Printable(token)) return;
    const auto path = QByteArray::fromBase64Encoding(words[1], QByteArray::AbortOnBase64DecodingErrors);
    if (!path || !UsablePath(*path)) return;
    emit OpenRequested(QFile::decodeName(*path), token);
  } else if (words[0] == "syscommand" && words.size() == 2 && Printable(words[1])) {
    bool ok = false;
    const unsigned id = words[1].toUInt(&ok, 0);
    if (ok) emit SysCommandRequested(id);
  }
}

bool CSingleInstance::SendRequest(const QString& dir, const QString& className, const QByteArray& line,
                                  int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(SocketPath(dir, className));
  if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
  socket.write(line + '\n');
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
  // Delivered: a tool still starting reads it once its event loop runs. The
  // answer only tells that it has been read.
  QByteArray answer;
  while (!answer.contains('\n') && !deadline.hasExpired()) {
    if (!socket.waitForReadyRead(int(deadline.remainingTime()))) break;
    answer += socket.readAll();
  }
  return true;
}

bool CSingleInstance::AskToFront(const QString& dir, const QByteArray& token, int timeoutMs) {
  QByteArray line = "activate";
  if (!token.isEmpty() && token.size() <= kMaxToken && Printable(token)) line += ' ' + token;
  for (const QString& name : InstanceClassNames())
    if (SendRequest(dir, name, line, timeoutMs)) return true;
  return false;
}

bool CSingleInstance::AskToOpen(const QString& dir, const QString& path, const QByteArray& token, int timeoutMs) {
  const QByteArray bytes = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  // Only this tool knows "open"; the siblings are only asked to the front.
  if (UsablePath(bytes)) {
    QByteArray line = "open " + bytes.toBase64();
    if (!token.isEmpty() && token.size() <= kMaxToken && Printable(token)) line += ' ' + token;
    if (SendRequest(dir, QLatin1String(kWindowClassName), line, timeoutMs)) return true;
  }
  return AskToFront(dir, token, timeoutMs);
}

}  // namespace orvane
