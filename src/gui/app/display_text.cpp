#include "gui/app/display_text.h"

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
  if (buildBrand == brands::kBrand7)
    name.clear();
  else if (buildBrand == brands::kBrand1)
    name = GbkToUtf8(brands::kBrand1Short);
  return QString::fromStdString(name) + QStringLiteral("版本") + QString::number(100);
}

bool IsUpdateFileName(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  const QString extension = dot < 0 ? path : path.mid(dot + 1);
  return extension.compare(QLatin1String("qzv"), Qt::CaseInsensitive) == 0;
}

}  // namespace orvane
