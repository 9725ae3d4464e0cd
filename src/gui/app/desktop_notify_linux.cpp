#include "gui/app/desktop_notify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace orvane {

namespace {

// The hicolor icon installed with the tool.
constexpr auto kIconName = "orvane";
// Urgency levels of the freedesktop notification protocol.
constexpr uchar kUrgencyNormal = 1;
constexpr uchar kUrgencyCritical = 2;

}  // namespace

QString NotificationBody(const QString& text) {
  QString body;
  body.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '<')
      body += QLatin1String("&lt;");
    else if (u == '>')
      body += QLatin1String("&gt;");
    else if (u == '&')
      body += QLatin1String("&amp;");
    else if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
      body += QChar(QChar::ReplacementCharacter);
    else
      body += c;
  }
  return body;
}

void NotifyDesktop(const QDBusConnection& bus, const QString& title, const QString& body, bool failure) {
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                     QStringLiteral("/org/freedesktop/Notifications"),
                                     QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(failure ? kUrgencyCritical : kUrgencyNormal));
  // Lets the desktop group the notification with the window and its icon.
  if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
    hints.insert(QStringLiteral("desktop-entry"), entry);
  call << QStringLiteral("数据更新服务")  // app_name
       << uint(0)                       // replaces_id: a new notification
       << QString::fromLatin1(kIconName) << title << NotificationBody(body)
       << QStringList()  // no actions
       << hints
       << int(-1);  // the server's own time-out
  // Sent, not called: the answer (the notification's id) is of no use to us,
  // and a slow or absent server must not hold up the window.
  bus.send(call);
}

void NotifyDesktop(const QString& title, const QString& body, bool failure) {
  NotifyDesktop(QDBusConnection::sessionBus(), title, body, failure);
}

}  // namespace orvane
