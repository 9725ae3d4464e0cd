// Where a test run keeps what the program keeps per user: the private
// temporary folder and the instance lock (XDG_RUNTIME_DIR on Linux, TMP and
// TEMP on Windows), and the update history (XDG_STATE_HOME; Windows:
// LOCALAPPDATA), never the user's own.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace orvane::test {

inline void SetRuntimeDir(const QString& path) {
#ifdef _WIN32
  const QByteArray native = QFile::encodeName(QDir::toNativeSeparators(path));
  qputenv("TMP", native);
  qputenv("TEMP", native);
#else
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
#endif
}

inline void SetStateDir(const QString& path) {
#ifdef _WIN32
  qputenv("LOCALAPPDATA", QFile::encodeName(QDir::toNativeSeparators(path)));
#else
  qputenv("XDG_STATE_HOME", QFile::encodeName(path));
#endif
}

}  // namespace orvane::test
