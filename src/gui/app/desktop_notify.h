// The verdict of a job as a desktop notification, for a user whose attention
// is elsewhere when the job ends (org.freedesktop.Notifications over the
// session bus; on Windows the notification of an icon in the taskbar's
// notification area).
#pragma once

#include <QString>

class QDBusConnection;

namespace orvane {

// Sends the notification and returns at once: the server's answer is not
// awaited, and without a session bus or a notification server nothing happens
// and nothing is said. `failure` asks for critical urgency. `body` may hold
// untrusted text (a verdict's detail, a path): it is sent as plain text.
void NotifyDesktop(const QString& title, const QString& body, bool failure);
// Linux: the same over a given connection (tests use a private bus).
void NotifyDesktop(const QDBusConnection& bus, const QString& title, const QString& body, bool failure);

// `text` as a notification body: servers read the body as markup, so "<",
// ">" and "&" are escaped, and control characters that a markup parser
// refuses (which would cost the whole body) become U+FFFD. Tab and line
// breaks stay.
QString NotificationBody(const QString& text);

}  // namespace orvane
