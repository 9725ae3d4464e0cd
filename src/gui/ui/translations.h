// Qt's own texts (standard buttons, the file dialog, ...) in the window's
// language, from the translations the distribution ships with Qt.
#pragma once

class QCoreApplication;

namespace orvane {

// Installs Qt's Simplified Chinese translations into `app` and makes Chinese
// the default locale of Qt's own formatting, whatever the desktop's locale:
// the window is Chinese throughout. False when they are not
// installed (Debian: qt6-translations-l10n); Qt's texts then stay English.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace orvane
