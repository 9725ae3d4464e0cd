/*
 * Builds texts the window shows: control and bidirectional characters made visible as escapes, the
 * version item's label, the note for a device that cannot be used, and the test for the update
 * file's extension.
 */
#include "gui/app/display_text.h"

#include <QCoreApplication>
#include <QList>

#include "core/brands.h"
#include "core/util/gbk.h"

namespace orvane {

namespace {

bool IsBidiControl(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x061C || c == 0x2028 || c == 0x2029;
}

QString Hex(char32_t c, int width) { return QString::number(uint(c), 16).toUpper().rightJustified(width, u'0'); }

}  // namespace

QString VisibleControls(const QString& text) {
  QString in = text;
  while (!in.isEmpty() && (in.back() == u'\n' || in.back() == u'\r')) in.chop(1);
  QString out;
  out.reserve(in.size());
  // Working on UCS-4 keeps a character outside the BMP whole instead of two surrogates, and
  // appends it back whole.
  for (const char32_t c : in.toUcs4()) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += QLatin1String("\\x") + Hex(c, 2);
    } else if (IsBidiControl(c)) {
      out += QLatin1String("\\u") + Hex(c, 4);
    } else {
      out += QString::fromUcs4(&c, 1);
    }
  }
  return out;
}

QString VersionItemText(std::string_view buildBrand) {
  std::string name = GbkToUtf8(buildBrand);
  // Two brands are handled apart: one gets no name before the label, the other its short name; any
  // other brand's name is converted from GBK.
  if (buildBrand == brands::kBrand7)
    name.clear();
  else if (buildBrand == brands::kBrand1)
    name = GbkToUtf8(brands::kBrand1Short);
  return QString::fromStdString(name) + QStringLiteral("版本") + QString::number(100);
}

QString DeviceNoteText(DeviceState state, const LockHolder& holder) {
  switch (state) {
    case DeviceState::Busy:
      // The message names as much of the holder as is known: program and pid, the pid alone, or
      // neither.
      if (holder.pid > 0 && !holder.program.empty())
        return QCoreApplication::translate("orvane", "设备正被 %1（进程 %2）使用。同一时间只能有一个程序使用设备，请先退出该程序。")
            .arg(QString::fromStdString(holder.program))
            .arg(holder.pid);
      if (holder.pid > 0)
        return QCoreApplication::translate("orvane", "设备正被进程 %1 使用。同一时间只能有一个程序使用设备，请先退出该程序。")
            .arg(holder.pid);
      return QCoreApplication::translate("orvane", "设备正被另一个程序使用。同一时间只能有一个程序使用设备，请先退出该程序。");
    case DeviceState::NoAccess:
      return QCoreApplication::translate("orvane", "设备已插入，但当前用户无权使用它。请安装本程序的 udev 规则，再重新插拔设备。");
    case DeviceState::Unresponsive:
      return QCoreApplication::translate("orvane", "设备没有应答，请拔下设备后重新插入。");
    case DeviceState::Absent:
    // States in which the device can be used have no note, and the empty string is returned for
    // them.
    case DeviceState::Connecting:
    case DeviceState::Connected:
      break;
  }
  return QString();
}

bool IsUpdateFileName(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  // Without a dot the whole path is compared, so a bare "qzv" matches too; the test ignores case,
  // so "A.QZV" matches.
  const QString extension = dot < 0 ? path : path.mid(dot + 1);
  return extension.compare(QLatin1String("qzv"), Qt::CaseInsensitive) == 0;
}

}  // namespace orvane
