/*
 * Builds the update-history dialog and the plain texts it shows. The constructor lays out the
 * table, note and buttons, then starts a thread that runs the reader and posts the result through
 * a CGuiQueue. Show fills the table from that result on the GUI thread and only then enables
 * copying and export. Every text taken from the history file passes through FromFile, or through
 * JsonTerminalSafe for the export, before it reaches a cell, a tool tip or the clipboard. The
 * destructor closes the queue, sets the stop flag and joins the thread, in that order.
 */
#include "gui/app/history_dlg.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "core/util/terminal_text.h"
#include "gui/app/gui_queue.h"

namespace orvane {

namespace {

// As `orvane-cli history` prints it: a line pasted from the table into a
// terminal acts as plain text, and reads in the order it was written.
QString FromFile(const std::string& text) { return QString::fromStdString(TerminalSafe(text)); }

// Skipped lines named in the note; more are counted.
constexpr size_t kNamedSkippedLines = 5;

QString VersionText(int64_t version) {
  // 0: the device's data carried no date.
  return version > 0 ? QString::number(version) : QStringLiteral("—");
}

}  // namespace

QStringList HistoryColumnTitles() {
  // The order here is the order of the cells HistoryRowTexts returns, and Show sets the tool tip
  // on index 5, the result column.
  return {QCoreApplication::translate("orvane", "时间"),     QCoreApplication::translate("orvane", "设备"),
          QCoreApplication::translate("orvane", "更新前版本"), QCoreApplication::translate("orvane", "更新后版本"),
          QCoreApplication::translate("orvane", "文件"),     QCoreApplication::translate("orvane", "结果"),
          QCoreApplication::translate("orvane", "用时")};
}

// An outcome word none of these match is still shown, but escaped like any other text from the
// file.
QString HistoryOutcomeText(const std::string& outcome) {
  // The words of the history's own listing, for translation.
  if (outcome == kOutcomeSuccess) return QCoreApplication::translate("orvane", "成功");
  if (outcome == kOutcomeFailed) return QCoreApplication::translate("orvane", "失败");
  if (outcome == kOutcomeCancelled) return QCoreApplication::translate("orvane", "已取消");
  if (outcome == kOutcomeStarted) return QCoreApplication::translate("orvane", "未结束");
  if (outcome == kOutcomeInterrupted) return QCoreApplication::translate("orvane", "被中断");
  return FromFile(outcome);
}

QString LocalTimeText(const std::string& utcIso8601) {
  const QString text = QString::fromStdString(utcIso8601);
  const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
  // Only a time that Qt reads as UTC is converted; a time with an offset such as +08:00, one with
  // no zone, or text that is no time at all is shown as written, escaped.
  if (!when.isValid() || when.timeSpec() != Qt::UTC) return FromFile(utcIso8601);
  return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList HistoryRowTexts(const HistoryRecord& r) {
  QString device = FromFile(r.model);
  // Model and brand share one cell, joined by a space, and the brand is left out when it is empty.
  if (!r.brand.empty()) device += u' ' + FromFile(r.brand);
  // A missing after-version shows "?", while one present but 0 shows "—" through VersionText; the
  // duration keeps one decimal, so 12.34 seconds reads "12.3 秒".
  return {LocalTimeText(r.time),
          device,
          VersionText(r.versionBefore),
          r.versionAfter ? VersionText(*r.versionAfter) : QStringLiteral("?"),
          FromFile(r.fileName),
          HistoryOutcomeText(r.outcome),
          QCoreApplication::translate("orvane", "%1 秒").arg(r.seconds, 0, 'f', 1)};
}

// Two records give "[\n  A,\n  B\n]\n"; no records give "[]\n".
QByteArray HistoryJson(const std::vector<HistoryRecord>& records) {
  QByteArray out("[");
  for (size_t i = 0; i < records.size(); ++i) {
    out += i ? ",\n  " : "\n  ";
    out += QByteArray::fromStdString(JsonTerminalSafe(HistoryRecordToJson(records[i])));
  }
  out += records.empty() ? "]\n" : "\n]\n";
  return out;
}

CHistoryDialog::CHistoryDialog(const std::string& path, QWidget* parent)
    : CHistoryDialog(
          [path](const std::atomic<bool>& stop) {
            HistoryLimits limits;
            limits.stop = &stop;
            return ReadHistory(path, limits);
          },
          parent) {
  // Set after the delegated constructor has already started the reading thread. This is in time,
  // because Show, its only reader, runs from the GUI event loop after construction returns.
  m_path = path;
}

CHistoryDialog::CHistoryDialog(Reader reader, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("更新记录"));
  auto* layout = new QVBoxLayout(this);
  m_table = new QTableWidget(this);
  m_table->setAccessibleName(tr("更新记录"));
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setWordWrap(false);
  m_table->verticalHeader()->setVisible(false);
  const QStringList titles = HistoryColumnTitles();
  m_table->setColumnCount(int(titles.size()));
  m_table->setHorizontalHeaderLabels(titles);
  m_note = new QLabel(tr("正在读取更新记录…"), this);
  m_note->setTextFormat(Qt::PlainText);  // paths and texts from a file
  m_note->setWordWrap(true);
  m_copy = new QPushButton(tr("复制"), this);
  m_export = new QPushButton(tr("导出…"), this);
  m_copy->setEnabled(false);
  m_export->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_copy);
  buttons->addWidget(m_export);
  layout->addWidget(m_table);
  layout->addWidget(m_note);
  layout->addLayout(buttons);
  // The shortcut belongs to the table only (WidgetShortcut) and goes through the button's click,
  // so Ctrl+C does nothing while the button is disabled, that is, until records have loaded.
  connect(m_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(Text()); });
  auto* copy = new QAction(this);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  m_table->addAction(copy);
  connect(copy, &QAction::triggered, m_copy, &QPushButton::click);
  connect(m_export, &QPushButton::clicked, this, &CHistoryDialog::OnExport);
  resize(760, 320);

  // The read goes on its own thread; what it found comes back through the
  // queue, which drops it when the dialog has gone meanwhile.
  m_queue = new CGuiQueue(this);
  // The queue and its poster must exist before the thread starts. The thread reads m_stop through
  // the reader's reference and hands its result back only by posting.
  m_reader = std::thread([this, reader = std::move(reader), poster = m_queue->MakePoster()] {
    // The result is held by a shared pointer so that the posted function stays cheap to copy and
    // the records are not copied again.
    auto read = std::make_shared<const HistoryRead>(reader(m_stop));
    poster.Post([this, read] { Show(*read); });
  });
}

CHistoryDialog::~CHistoryDialog() {
  // Closing first means a result posted while the thread is being joined is refused and never runs
  // Show on a dialog being destroyed. The stop flag then cuts a long read short, so the join does
  // not wait for all of it.
  m_queue->Close();
  m_stop = true;
  if (m_reader.joinable()) m_reader.join();
}

void CHistoryDialog::Show(const HistoryRead& read) {
  m_records = read.records;
  m_table->setRowCount(int(m_records.size()));
  // Newest first. Item texts are plain text; the verdict the user was shown,
  // with the reason under it, is the result's tool tip.
  int row = 0;
  // Records are kept oldest first, so walking them backwards puts the newest in row 0.
  for (auto it = m_records.rbegin(); it != m_records.rend(); ++it, ++row) {
    const QStringList cells = HistoryRowTexts(*it);
    for (int column = 0; column < int(cells.size()); ++column)
      m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    QString verdict = FromFile(it->verdict);
    if (!it->reason.empty()) verdict += u'\n' + FromFile(it->reason);
    // Converted as plain text so that the verdict and reason from the file can never be read as
    // rich text.
    m_table->item(row, 5)->setToolTip(Qt::convertFromPlainText(verdict, Qt::WhiteSpaceNormal));
  }
  m_table->resizeColumnsToContents();
  m_table->horizontalHeader()->setStretchLastSection(true);

  QStringList notes;
  if (!read.error.empty())
    notes << tr("无法读取更新记录：%1").arg(QFile::decodeName(QByteArray::fromStdString(m_path)));
  const size_t named = std::min(read.skippedLines.size(), kNamedSkippedLines);
  for (size_t i = 0; i < named; ++i) notes << tr("第 %1 行已损坏，没有列出").arg(read.skippedLines[i]);
  if (const size_t others = read.skippedLines.size() - named + read.moreSkipped)
    notes << tr("另有 %1 行已损坏，没有列出").arg(others);
  // When the reader stopped at its limit, the number given is how many records were actually
  // listed.
  if (read.more) notes << tr("只列出了最近的 %1 次更新").arg(m_records.size());
  // "No records yet" only when the read succeeded and found nothing, so it never appears beside a
  // read error.
  if (read.error.empty() && read.records.empty()) notes << tr("还没有更新记录");
  m_note->setText(notes.join(u'\n'));
  m_note->setVisible(!notes.isEmpty());
  // The reason in the system's words, for a support request.
  if (!read.error.empty())
    m_note->setToolTip(Qt::convertFromPlainText(FromFile(read.error), Qt::WhiteSpaceNormal));
  m_copy->setEnabled(!m_records.empty());
  m_export->setEnabled(!m_records.empty());
  m_loaded = true;
}

QString CHistoryDialog::Text() const {
  std::set<int> rows;
  // A std::set gives each selected row once, in table order (newest first), whatever order the
  // user selected them in.
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) rows.insert(index.row());
  if (rows.empty())
    for (int row = 0; row < m_table->rowCount(); ++row) rows.insert(row);
  QString text;
  for (const int row : rows) {
    QStringList cells;
    for (int column = 0; column < m_table->columnCount(); ++column) cells << m_table->item(row, column)->text();
    text += cells.join(u'\t') + u'\n';
  }
  return text;
}

bool CHistoryDialog::ExportTo(const QString& path) {
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed export
  // leaves any earlier file at `path` as it was. If open fails, the steps after it are skipped,
  // and errorString then explains the open failure.
  const bool ok = file.open(QIODevice::WriteOnly) && file.write(HistoryJson(m_records)) >= 0 && file.commit();
  m_note->setText(ok ? tr("已导出到 %1").arg(path) : tr("无法导出到 %1：%2").arg(path, file.errorString()));
  m_note->setVisible(true);
  return ok;
}

void CHistoryDialog::OnExport() {
  const QString path = QFileDialog::getSaveFileName(this, tr("导出更新记录"), QStringLiteral("orvane-history.json"),
                                                    tr("JSON 文件 (*.json)"));
  // An empty path means the user cancelled the file dialog.
  if (!path.isEmpty()) ExportTo(path);
}

}  // namespace orvane
