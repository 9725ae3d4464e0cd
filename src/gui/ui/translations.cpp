#include "gui/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvane {

bool InstallQtTranslations(QCoreApplication& app) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  // Sizes and dates Qt formats itself (the file dialog's columns) too.
  QLocale::setDefault(chinese);
  // Owned by the application, so it lives as long as the texts are asked for.
  auto* qt = new QTranslator(&app);
  if (!qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  return QCoreApplication::installTranslator(qt);
}

}  // namespace orvane
