// "更新记录": the update history as a table, newest first (local time,
// device, versions before and after, file, result, duration), read-only. A
// row can be copied (for a support request) and the whole history exported
// as JSON.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "core/history/update_history.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace orvane {

// The table's column titles and one record's cells, as plain text: the time
// in the local time zone, texts from the file with control characters made
// visible.
QStringList HistoryColumnTitles();
QStringList HistoryRowTexts(const HistoryRecord& record);
// A record's result in words ("成功", ...); an outcome word this version
// does not know is shown as it is.
QString HistoryOutcomeText(const std::string& outcome);
// "2026-12-12T14:00:00Z" as local time, "2026-12-12 22:00:00" in Beijing;
// a text that is no such time is shown as it is.
QString LocalTimeText(const std::string& utcIso8601);
// All records as one JSON array, in the file's order, each as the history
// keeps it.
QByteArray HistoryJson(const std::vector<HistoryRecord>& records);

class CHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the history at `path` (a local path, as DefaultHistoryPath gives).
  CHistoryDialog(const std::string& path, QWidget* parent = nullptr);

  QTableWidget* Table() const { return m_table; }
  QLabel* Note() const { return m_note; }
  QPushButton* CopyButton() const { return m_copy; }
  QPushButton* ExportButton() const { return m_export; }
  // What the copy button puts on the clipboard: the selected rows (all rows
  // when none is selected), one line each, cells separated by tabs.
  QString Text() const;
  // Writes HistoryJson to `path`; the note says where it went or why not.
  bool ExportTo(const QString& path);

 private:
  void OnExport();

  std::vector<HistoryRecord> m_records;  // oldest first, as read
  QTableWidget* m_table = nullptr;
  QLabel* m_note = nullptr;
  QPushButton* m_copy = nullptr;
  QPushButton* m_export = nullptr;
};

}  // namespace orvane
