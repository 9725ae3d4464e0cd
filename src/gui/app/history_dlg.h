// "更新记录": the update history as a table, newest first (local time,
// device, versions before and after, file, result, duration), read-only. A
// row can be copied (for a support request) and the listed records exported
// as JSON. The history is read on a thread of its own, from its end and no
// more than the newest kHistoryListed jobs, so a long one neither freezes the
// window nor fills its memory.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/history/update_history.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace orvane {

// The table's column titles and one record's cells, as plain text: the time
// in the local time zone, texts from the file escaped as `orvane-cli history`
// prints them (control and bidirectional characters as escapes), so neither
// the table nor a copy of it carries them raw.
QStringList HistoryColumnTitles();
QStringList HistoryRowTexts(const HistoryRecord& record);
// A record's result in words ("成功", ...); an outcome word this version
// does not know is shown as it is.
QString HistoryOutcomeText(const std::string& outcome);
// "2026-12-12T14:00:00Z" as local time, "2026-12-12 22:00:00" in Beijing;
// a text that is no such time is shown as it is.
QString LocalTimeText(const std::string& utcIso8601);
// All records as one JSON array, in the file's order, each as the history
// keeps it, with C1 and bidirectional controls written as JSON escapes.
QByteArray HistoryJson(const std::vector<HistoryRecord>& records);

class CGuiQueue;

class CHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  // What reads the history on the dialog's reading thread; `stop` is set
  // when the dialog closes before the read ended.
  using Reader = std::function<HistoryRead(const std::atomic<bool>& stop)>;

  // Reads the history at `path` (a local path, as DefaultHistoryPath gives).
  CHistoryDialog(const std::string& path, QWidget* parent = nullptr);
  CHistoryDialog(Reader reader, QWidget* parent = nullptr);
  // Ends the read (the reader is told to stop) before the dialog goes.
  ~CHistoryDialog() override;

  // Whether the read has ended and the table shows its records.
  bool Loaded() const { return m_loaded; }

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
  void Show(const HistoryRead& read);
  void OnExport();

  std::string m_path;
  std::vector<HistoryRecord> m_records;  // oldest first, as read
  bool m_loaded = false;
  QTableWidget* m_table = nullptr;
  QLabel* m_note = nullptr;
  QPushButton* m_copy = nullptr;
  QPushButton* m_export = nullptr;
  CGuiQueue* m_queue = nullptr;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
};

}  // namespace orvane
