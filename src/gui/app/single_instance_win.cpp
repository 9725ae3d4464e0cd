#include "gui/app/single_instance.h"

#include <QDir>
#include <QFileInfo>

namespace orvane {

// Not yet one instance on Windows: every start takes the lock and nothing is
// handed over. The channel itself (named mutex, window classes) belongs here.

QByteArray AbsoluteLocalPath(const QByteArray& path) {
  return QFile::encodeName(QDir::cleanPath(QFileInfo(QFile::decodeName(path)).absoluteFilePath()));
}

QStringList InstanceClassNames() {
  return {QStringLiteral("UPDATE_FLASH_CLASS"), QStringLiteral("UPDATE_PROGRAM_CLASS"),
          QStringLiteral("UPDATE_DATA_CLASS")};
}

CSingleInstance::CSingleInstance(QString dir, QObject* parent) : QObject(parent), m_dir(std::move(dir)) {}

CSingleInstance::~CSingleInstance() = default;

QString CSingleInstance::DefaultDirectory(QString*) { return QDir::tempPath(); }

bool CSingleInstance::TryBecomeFirst() {
  m_first = true;
  return true;
}

bool CSingleInstance::SendRequest(const QString&, const QString&, const QByteArray&, int) { return false; }

bool CSingleInstance::AskToFront(const QString&, const QByteArray&, int) { return false; }

bool CSingleInstance::AskToOpen(const QString&, const QByteArray&, const QByteArray&, int) { return false; }

}  // namespace orvane
