#include "gui/settings/config_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace orvane {

namespace {

// Checkboxes of a column are one row height plus this many pixels apart.
constexpr int kBandRowGap = 15;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A whole number as the edit holds it; nullopt for anything else.
std::optional<int> EditNumber(const QLineEdit* edit) {
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

QFont ConfigDialogFont() {
  QFont font = DialogFont();
  font.setPointSize(8);
  return font;
}

CConfigDialog::CConfigDialog(QWidget* parent, IConfigPrompt* prompt)
    : CBkDialog(parent), m_du(ConfigDialogFont()), m_prompt(prompt ? prompt : &m_boxPrompt) {
  setFont(ConfigDialogFont());
  setFixedSize(m_du.Size(406, 191));
  setModal(true);

  const auto place = [this](QWidget* w, int id, int x, int y, int width, int height) {
    w->setGeometry(m_du.Rect(x, y, width, height));
    m_controls[id] = w;
  };

  // The band region first, so the fixed controls lie above it.
  m_bandArea = new QScrollArea(this);
  m_bandArea->setFrameShape(QFrame::NoFrame);
  m_bandArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_bandArea->setGeometry(BandRegion());
  m_bandCanvas = new QWidget;
  m_bandArea->setWidget(m_bandCanvas);
  // The dialog shows through: the region looks like the rest of the dialog.
  m_bandCanvas->setAutoFillBackground(false);
  m_bandArea->viewport()->setAutoFillBackground(false);

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  place(ok, IDC_CFG_OK, 71, 161, 69, 23);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  place(cancel, IDC_CFG_CANCEL, 266, 162, 69, 22);

  const auto label = [&](int id, const char* text, int x, int y, int w, int h) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    l->setWordWrap(true);
    place(l, id, x, y, w, h);
    return l;
  };
  const auto edit = [&](int id, int x, int y) {
    auto* e = new QLineEdit(this);
    e->setMaxLength(12);
    place(e, id, x, y, 32, 14);
    return e;
  };
  m_editTimeZone = edit(IDC_CFG_TIMEZONE, 366, 7);
  m_lblTimeZone = label(IDC_CFG_TIMEZONE_LABEL, "时区 -12~13", 264, 7, 98, 14);
  m_lblBrightStart = label(IDC_CFG_BRIGHT_START_LABEL, "白天亮度开始时间 3~10", 264, 30, 98, 23);
  m_editBrightStart = edit(IDC_CFG_BRIGHT_START, 366, 30);
  m_lblBrightEnd = label(IDC_CFG_BRIGHT_END_LABEL, "白天亮度结束 15~23", 264, 57, 98, 23);
  m_editBrightEnd = edit(IDC_CFG_BRIGHT_END, 366, 57);
  // Labels follow their edit's first line of text, not the edit's frame.
  for (QLabel* l : {m_lblTimeZone, m_lblBrightStart, m_lblBrightEnd})
    l->setContentsMargins(0, std::max(0, (m_du.Y(14) - l->fontMetrics().height()) / 2), 0, 0);

  m_btn12Hour = new QCheckBox(QStringLiteral("12小时制"), this);
  place(m_btn12Hour, IDC_CFG_12HOUR, 256, 131, 142, 10);
  m_btn12Hour->hide();
  m_btnShowNumber = new QCheckBox(QStringLiteral("SHOW_NUMBER"), this);
  place(m_btnShowNumber, IDC_CFG_SHOW_NUMBER, 6, 142, 142, 10);

  connect(ok, &QPushButton::clicked, this, &CConfigDialog::OnOkClicked);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CConfigDialog::~CConfigDialog() = default;

void CConfigDialog::showEvent(QShowEvent* event) {
  CBkDialog::showEvent(event);
  // The scroll area lays its bar out only when asked; the dialog is shown
  // again for every call, with a band region of that call's size.
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(m_bandArea, &request);
}

QRect CConfigDialog::BandRegion() const {
  // Both columns, from above their first row to above checkbox 1034, short
  // of the labels on the right.
  const QRect top = m_du.Rect(3, 3, 259, 1);
  return QRect(top.left(), top.top(), top.width(), m_du.Y(141) - top.top());
}

QRect CConfigDialog::BandRect(size_t index) const {
  return index < m_bandRects.size() ? m_bandRects[index] : QRect();
}

QWidget* CConfigDialog::Control(int id) const {
  if (const auto it = m_controls.find(id); it != m_controls.end()) return it->second;
  const int index = id - kFirstBandId;
  if (index >= 0 && size_t(index) < m_pBandButtons.size()) return m_pBandButtons[size_t(index)];
  return nullptr;
}

int CConfigDialog::EditSettings(const QString& title, int64_t bootVersion, int generation,
                                std::string_view brandText, const std::array<uint8_t, 256>* info,
                                DeviceSettings* settings) {
  ConfigInput input;
  input.title = title.toStdString();
  input.bootVersion = bootVersion;
  input.generation = generation;
  input.brandText = std::string(brandText);
  if (info) input.info = *info;
  return EditSettings(input, settings);
}

int CConfigDialog::EditSettings(const ConfigInput& input, DeviceSettings* settings) {
  if (!settings || m_running) return 2;
  m_running = true;
  m_model = std::make_unique<CConfigModel>(input, *settings);
  m_pSettings = settings;
  OnInitDialog();
  const QPointer<CConfigDialog> alive(this);
  const int result = exec();
  // Deleted with its window while it ran: its checkboxes went with it.
  if (!alive) return 2;
  DestroyBandButtons();
  m_model.reset();
  m_pSettings = nullptr;
  m_running = false;
  return result == QDialog::Accepted ? 1 : 2;
}

void CConfigDialog::OnInitDialog() {
  const CConfigModel& m = *m_model;
  setWindowTitle(FromUtf8(m.Caption()));

  // Band checkboxes down their columns, in dialog coordinates first.
  const int h = m_du.Y(10);
  const QRect columns[2] = {m_du.Rect(7, 7, 122, 10), m_du.Rect(136, 7, 122, 10)};
  const QPoint origin = BandRegion().topLeft();
  int bottom = 0;
  for (const ConfigBand& band : m.Bands()) {
    QRect r = columns[band.column];
    r.moveTop(r.top() + band.row * (h + kBandRowGap));
    m_bandRects.push_back(r);
    auto* box = new QCheckBox(FromUtf8(band.label), m_bandCanvas);
    box->setProperty("controlId", band.id);
    box->setFont(font());
    box->setGeometry(r.translated(-origin));
    box->setChecked(band.checked);
    box->setEnabled(band.storable);
    box->show();
    m_pBandButtons.push_back(box);
    bottom = std::max(bottom, r.bottom() - origin.y() + 1);
  }
  // The canvas is as tall as its rows and as wide as what the scroll bar leaves.
  const QRect region = BandRegion();
  const bool scrolls = bottom > region.height();
  const int scrollBar = scrolls ? m_bandArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bandArea) : 0;
  m_bandCanvas->resize(region.width() - scrollBar, std::max(bottom + m_du.Y(3), region.height()));
  // Decided here, not by the scroll area later, so the bar is there from the
  // first frame on.
  m_bandArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  m_bandArea->verticalScrollBar()->setValue(0);

  m_btn12Hour->setText(FromUtf8(m.Clock12().text));
  m_btn12Hour->setChecked(m.Clock12().checked);
  m_btn12Hour->setVisible(m.Clock12().shown);
  m_btnShowNumber->setText(m.ShowNumber().shown ? FromUtf8(m.ShowNumber().text) : QStringLiteral("SHOW_NUMBER"));
  m_btnShowNumber->setChecked(m.ShowNumber().checked);
  m_btnShowNumber->setVisible(m.ShowNumber().shown);

  const auto number = [](const ConfigNumber& n, QLabel* label, QLineEdit* edit) {
    label->setText(FromUtf8(n.label));
    // A screen reader names the field by its label.
    label->setBuddy(edit);
    edit->setAccessibleName(label->text());
    edit->setText(QString::number(n.value));
    label->setVisible(n.shown);
    edit->setVisible(n.shown);
  };
  number(m.TimeZone(), m_lblTimeZone, m_editTimeZone);
  number(m.BrightStart(), m_lblBrightStart, m_editBrightStart);
  number(m.BrightEnd(), m_lblBrightEnd, m_editBrightEnd);

  // The tab order follows the page: bands, then the fields, then the buttons.
  std::vector<QWidget*> order(m_pBandButtons.begin(), m_pBandButtons.end());
  order.insert(order.end(), {m_btnShowNumber, m_editTimeZone, m_editBrightStart, m_editBrightEnd,
                             m_controls[IDC_CFG_OK], m_controls[IDC_CFG_CANCEL]});
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  m_controls[IDC_CFG_OK]->setFocus();
}

void CConfigDialog::OnOkClicked() {
  if (!m_model || !m_pSettings) return;
  ConfigEntries e = m_model->Entries();
  for (size_t i = 0; i < e.bands.size() && i < m_pBandButtons.size(); ++i)
    e.bands[i] = m_pBandButtons[i]->isChecked();
  e.clock12 = m_btn12Hour->isChecked();
  e.showNumber = m_btnShowNumber->isChecked();
  e.timeZone = EditNumber(m_editTimeZone);
  e.brightStart = EditNumber(m_editBrightStart);
  e.brightEnd = EditNumber(m_editBrightEnd);
  if (const std::string refusal = m_model->Store(e, *m_pSettings); !refusal.empty()) {
    m_prompt->RefuseEntry(this, FromUtf8(refusal));
    return;
  }
  accept();
}

void CConfigDialog::DestroyBandButtons() {
  for (QCheckBox* box : m_pBandButtons) delete box;
  m_pBandButtons.clear();
  m_bandRects.clear();
}

void CDialogConfigUser::ShowRefusal(const std::string& text) {
  if (m_boxes.fail) m_boxes.fail(FromUtf8(text));
}

bool CDialogConfigUser::ConfirmDefaults(const std::string& caption, const std::string& text) {
  return m_boxes.askYesNo && m_boxes.askYesNo(FromUtf8(caption), FromUtf8(text));
}

int CDialogConfigUser::EditSettings(const ConfigInput& input, DeviceSettings& working) {
  return m_dialog.EditSettings(input, &working);
}

void CDialogConfigUser::ShowWriteResult(const ConfigWriteResult& result) {
  if (result.ok) {
    if (m_boxes.inform) m_boxes.inform(QString::fromUtf8(kCaptionService), FromUtf8(result.message));
  } else if (m_boxes.fail) {
    m_boxes.fail(FromUtf8(result.message));
  }
}

}  // namespace orvane
