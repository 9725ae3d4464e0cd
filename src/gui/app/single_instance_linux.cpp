#include "gui/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvane {

namespace {

// Room for "open", a path of kMaxPath bytes in base64 and a token.
constexpr qsizetype kMaxLine = 6144;
constexpr qsizetype kMaxPath = 4095;
constexpr qsizetype kMaxToken = 256;
// A connection that cannot be taken now (no descriptor left) waits in the
// socket's queue and is tried again this often.
constexpr int kAcceptRetryMs = 200;

QString SocketPath(const QString& dir, const QString& className) { return QDir(dir).filePath(className); }

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Tokens and numbers are printable ASCII; anything else is not a request of ours.
bool Printable(const QByteArray& bytes) {
  for (const char c : bytes)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// A path another process hands over: absolute and bounded. Names are bytes:
// control characters and bytes that are no UTF-8 are allowed, only NUL (which
// no name holds) is not.
bool UsablePath(const QByteArray& path) {
  return !path.isEmpty() && path.size() <= kMaxPath && path[0] == '/' && !path.contains('\0');
}

// `path` is a real folder (not a link) of this user that nobody else may
// enter; made when missing, closed when it is ours but open to others.
bool EnsurePrivateFolder(const QByteArray& path, QString* why) {
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    *why = QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
    return false;
  }
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = QStringLiteral("%1 is no folder of ours: %2").arg(QFile::decodeName(path), ErrnoText(errno));
    return false;
  }
  struct stat st {};
  bool ok = false;
  if (::fstat(fd, &st) != 0)
    *why = QStringLiteral("cannot inspect %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
  else if (st.st_uid != ::geteuid())
    *why = QStringLiteral("%1 belongs to another user").arg(QFile::decodeName(path));
  else if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0)
    *why = QStringLiteral("cannot close %1 to other users: %2").arg(QFile::decodeName(path), ErrnoText(errno));
  else
    ok = true;
  ::close(fd);
  return ok;
}

}  // namespace

QByteArray AbsoluteLocalPath(const QByteArray& path) {
  QByteArray whole = path;
  if (!path.startsWith('/')) {
    QByteArray cwd(4096, '\0');
    while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
      if (errno != ERANGE || cwd.size() > (1 << 20)) return path;
      cwd.resize(cwd.size() * 2);
    }
    cwd.truncate(qsizetype(std::strlen(cwd.constData())));
    whole = cwd + '/' + path;
  }
  // "." and ".." taken out by their names, as a path is shown; the bytes of
  // the names stay as they are.
  QList<QByteArray> parts;
  for (const QByteArray& part : whole.split('/')) {
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  return '/' + parts.join('/');
}

QStringList InstanceClassNames() {
  return {QStringLiteral("UPDATE_FLASH_CLASS"), QStringLiteral("UPDATE_PROGRAM_CLASS"),
          QStringLiteral("UPDATE_DATA_CLASS")};
}

CSingleInstance::CSingleInstance(QString dir, QObject* parent) : QObject(parent), m_dir(std::move(dir)) {}

CSingleInstance::~CSingleInstance() {
  m_notifier.reset();
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    // Only while we hold the lock is the name ours to remove.
    ::unlink(QFile::encodeName(SocketPath(m_dir, QLatin1String(kWindowClassName))).constData());
  }
  if (m_lockFd >= 0) ::close(m_lockFd);  // lets go of the lock
}

QString CSingleInstance::DefaultDirectory(QString* why) {
  QString problem;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/')) {
    if (EnsurePrivateFolder(runtime, &problem)) return QFile::decodeName(runtime);
    // Left over from another user (su, sudo -u): ours is elsewhere.
  }
  QByteArray base = qgetenv("TMPDIR");
  if (!base.startsWith('/')) base = "/tmp";
  while (base.size() > 1 && base.endsWith('/')) base.chop(1);
  const QByteArray own = base + "/orvane-" + QByteArray::number(qulonglong(::geteuid()));
  QString fallback;
  if (EnsurePrivateFolder(own, &fallback)) return QFile::decodeName(own);
  if (why) *why = problem.isEmpty() ? fallback : problem + QStringLiteral("; ") + fallback;
  return QString();
}

void CSingleInstance::Refuse(const QString& why) {
  m_refusal = why;
  m_notifier.reset();
  if (m_listenFd >= 0) ::close(m_listenFd);
  m_listenFd = -1;
  if (m_lockFd >= 0) ::close(m_lockFd);
  m_lockFd = -1;
}

bool CSingleInstance::TakeLock() {
  const QByteArray path = QFile::encodeName(QDir(m_dir).filePath(QLatin1String(kInstanceLockName)));
  // Never through a link, never waiting on a fifo; whatever a regular file
  // of ours holds (empty, garbage, a dead process's number) does not matter.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    Refuse(QStringLiteral("cannot use the lock %1: %2").arg(QFile::decodeName(path), ErrnoText(errno)));
    return false;
  }
  m_lockFd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    Refuse(QStringLiteral("the lock %1 is no file of ours").arg(QFile::decodeName(path)));
    return false;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  const int error = errno;
  ::close(m_lockFd);
  m_lockFd = -1;
  if (error != EWOULDBLOCK)
    Refuse(QStringLiteral("cannot take the lock %1: %2").arg(QFile::decodeName(path), ErrnoText(error)));
  return false;  // without a refusal: a running tool holds it
}

bool CSingleInstance::Listen() {
  const QByteArray path = QFile::encodeName(SocketPath(m_dir, QLatin1String(kWindowClassName)));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(path.size()) >= sizeof(address.sun_path)) {
    Refuse(QStringLiteral("the folder's name is too long for a socket: %1").arg(m_dir));
    return false;
  }
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  // We hold the lock: whatever a run that ended left at the name goes. A
  // folder there is not ours to empty.
  struct stat st {};
  if (::lstat(path.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Refuse(QStringLiteral("a folder is in the way of the socket %1").arg(QFile::decodeName(path)));
      return false;
    }
    ::unlink(path.constData());
  }
  m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path.constData(), 0600) != 0 || ::listen(m_listenFd, 16) != 0) {
    Refuse(QStringLiteral("cannot listen on %1: %2").arg(QFile::decodeName(path), ErrnoText(errno)));
    return false;
  }
  m_notifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, &CSingleInstance::OnNewConnection);
  return true;
}

bool CSingleInstance::TryBecomeFirst() {
  if (m_first) return true;
  m_refusal.clear();
  if (m_dir.isEmpty()) {
    Refuse(QStringLiteral("no private folder for the lock"));
    return false;
  }
  // A later start that cannot find the window loses its file: a tool that
  // cannot listen does not run.
  if (!TakeLock() || !Listen()) return false;
  m_first = true;
  return true;
}

void CSingleInstance::OnNewConnection() {
  for (;;) {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      Serve(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Out of descriptors or memory: the listener stays, the connection
    // waits in its queue and is taken once there is room again.
    m_notifier->setEnabled(false);
    QTimer::singleShot(kAcceptRetryMs, this, [this] {
      if (!m_notifier) return;
      m_notifier->setEnabled(true);
      OnNewConnection();
    });
    return;
  }
}

void CSingleInstance::Serve(int fd) {
  // The folder is closed to others already; a peer of another user is not
  // one of ours all the same.
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  auto* socket = new QLocalSocket(this);
  if (!socket->setSocketDescriptor(fd)) {
    ::close(fd);
    delete socket;
    return;
  }
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
    *buffer += socket->readAll();
    const qsizetype end = buffer->indexOf('\n');
    if (end < 0) {
      if (buffer->size() > kMaxLine) socket->abort();
      return;
    }
    const std::function<void()> request = Parse(buffer->left(end).trimmed());
    buffer->clear();
    // "ok" only for a request that is carried out: a start whose file is
    // not taken must say so.
    socket->write(request ? "ok\n" : "no\n");
    socket->flush();
    socket->disconnectFromServer();
    // The request may open a window; the socket is done with first.
    if (request) request();
  });
}

std::function<void()> CSingleInstance::Parse(const QByteArray& line) {
  const QList<QByteArray> words = line.split(' ');
  if (words.isEmpty()) return {};
  if (words[0] == "activate" && words.size() <= 2) {
    const QByteArray token = words.size() == 2 ? words[1] : QByteArray();
    if (token.size() > kMaxToken || !Printable(token)) return {};
    return [this, token] { emit ActivateRequested(token); };
  }
  if (words[0] == "open" && (words.size() == 2 || words.size() == 3)) {
    const QByteArray token = words.size() == 3 ? words[2] : QByteArray();
    if (token.size() > kMaxToken || !Printable(token)) return {};
    const auto path = QByteArray::fromBase64Encoding(words[1], QByteArray::AbortOnBase64DecodingErrors);
    if (!path || !UsablePath(*path)) return {};
    // A window that cannot choose a file now (a job writes) does not take it.
    if (m_takesFiles && !m_takesFiles()) return {};
    return [this, path = *path, token] { emit OpenRequested(path, token); };
  }
  if (words[0] == "syscommand" && words.size() == 2 && Printable(words[1])) {
    bool ok = false;
    const unsigned id = words[1].toUInt(&ok, 0);
    if (!ok) return {};
    return [this, id] { emit SysCommandRequested(id); };
  }
  return {};
}

bool CSingleInstance::SendRequest(const QString& dir, const QString& className, const QByteArray& line,
                                  int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(SocketPath(dir, className));
  if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
  // A path and a token go only to a tool of this user.
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::geteuid())
    return false;
  socket.write(line + '\n');
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
  // A tool still starting reads it once its window runs; without the answer
  // the request is not known to have arrived (the tool ended, or dropped it).
  QByteArray answer;
  while (!answer.contains('\n') && !deadline.hasExpired()) {
    if (!socket.waitForReadyRead(int(deadline.remainingTime()))) break;
    answer += socket.readAll();
  }
  return answer.startsWith("ok\n");
}

bool CSingleInstance::AskToFront(const QString& dir, const QByteArray& token, int timeoutMs) {
  QByteArray line = "activate";
  if (!token.isEmpty() && token.size() <= kMaxToken && Printable(token)) line += ' ' + token;
  for (const QString& name : InstanceClassNames())
    if (SendRequest(dir, name, line, timeoutMs)) return true;
  return false;
}

bool CSingleInstance::AskToOpen(const QString& dir, const QByteArray& path, const QByteArray& token,
                                int timeoutMs) {
  const QByteArray bytes = AbsoluteLocalPath(path);
  // Only this tool knows "open"; the siblings are only asked to the front.
  if (UsablePath(bytes)) {
    QByteArray line = "open " + bytes.toBase64();
    if (!token.isEmpty() && token.size() <= kMaxToken && Printable(token)) line += ' ' + token;
    if (SendRequest(dir, QLatin1String(kWindowClassName), line, timeoutMs)) return true;
  }
  AskToFront(dir, token, timeoutMs);
  return false;
}

}  // namespace orvane
