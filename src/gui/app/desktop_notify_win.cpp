// Windows: the verdict as the notification of an icon in the taskbar's
// notification area, shown for the message and taken away after it.
#include "gui/app/desktop_notify.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace orvane {

namespace {

// How long the icon stays once its message has been shown.
constexpr int kIconLifetimeMs = 30000;

QPointer<QSystemTrayIcon>& Icon() {
  static QPointer<QSystemTrayIcon> icon;
  return icon;
}

}  // namespace

void NotifyDesktop(const QString& title, const QString& body, bool failure) {
  if (!QSystemTrayIcon::isSystemTrayAvailable() || !qApp) return;
  QPointer<QSystemTrayIcon>& icon = Icon();
  if (!icon) {
    icon = new QSystemTrayIcon(QApplication::windowIcon());
    icon->setToolTip(title);
    // The icon goes while the platform is still there to take it away; its
    // message was about the window that has closed.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, icon, [] { delete Icon().data(); });
    // A click on the message brings the window up.
    QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
      }
    });
  }
  icon->show();
  // The text is shown as plain text.
  icon->showMessage(title, body, failure ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                    kIconLifetimeMs);
  QTimer::singleShot(kIconLifetimeMs, icon, [] {
    if (QSystemTrayIcon* shown = Icon()) shown->hide();
  });
}

}  // namespace orvane
