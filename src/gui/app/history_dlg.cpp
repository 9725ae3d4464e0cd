#include "gui/app/history_dlg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/history/update_history.h"

namespace orvane {

CHistoryDialog::CHistoryDialog(const std::string& path, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("更新记录"));
  auto* layout = new QVBoxLayout(this);
  m_list = new QListWidget(this);
  m_note = new QLabel(this);
  m_note->setTextFormat(Qt::PlainText);  // paths and texts from a file
  m_note->setWordWrap(true);
  m_copy = new QPushButton(QStringLiteral("复制"), this);
  layout->addWidget(m_list);
  layout->addWidget(m_note);
  layout->addWidget(m_copy, 0, Qt::AlignRight);

  const HistoryRead read = ReadHistory(path);
  // List items show plain text only.
  for (auto it = read.records.rbegin(); it != read.records.rend(); ++it)
    m_list->addItem(QString::fromStdString(HistoryRecordText(*it)));
  QStringList notes;
  if (!read.error.empty()) notes << QString::fromStdString(read.error);
  for (const std::string& w : read.warnings) notes << QString::fromStdString(w);
  if (read.error.empty() && read.records.empty()) notes << QStringLiteral("还没有更新记录");
  m_note->setText(notes.join(u'\n'));
  m_note->setVisible(!notes.isEmpty());
  m_copy->setEnabled(!read.records.empty());
  connect(m_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(Text()); });
  resize(720, 320);
}

QString CHistoryDialog::Text() const {
  QStringList lines;
  for (int i = 0; i < m_list->count(); ++i) lines << m_list->item(i)->text();
  return lines.join(u'\n') + (lines.isEmpty() ? QString() : QStringLiteral("\n"));
}

}  // namespace orvane
