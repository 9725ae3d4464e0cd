// The update history: one record per job that wrote to a device, for a
// service desk's question "which device got which update, and how did it go".
// One JSON object per line in $XDG_STATE_HOME/orvane/history (else
// ~/.local/state/orvane/history; on Windows %LOCALAPPDATA%\orvane\history;
// in portable mode orvane-data/history beside the program: data_folder.h).
// Shared by every front end; no Qt.
//
// A job is written twice under one id: "started" right before its first
// change to the device, and again with its outcome when it ends. Reading
// keeps the last line of each id; a job whose end never came (a crash, a
// kill, a lost power supply) reads as "interrupted".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct JobResult;
struct JobFileInfo;
class CDeviceSession;

// Outcome words of a record.
inline constexpr const char* kOutcomeSuccess = "success";
inline constexpr const char* kOutcomeFailed = "failed";
inline constexpr const char* kOutcomeCancelled = "cancelled";
// Written while a job runs; read back as interrupted when no end followed.
inline constexpr const char* kOutcomeStarted = "started";
// Ended by the front end closing, the device leaving, or never ended at all:
// the device holds part of the update.
inline constexpr const char* kOutcomeInterrupted = "interrupted";

struct HistoryRecord {
  std::string id;    // one job's records share it; empty in records of older versions
  std::string time;  // UTC, ISO 8601 ("2026-12-12T14:00:00Z")
  // The device as connected before the job.
  std::string model;  // the model word, as `info` prints it
  std::string brand;  // UTF-8
  int64_t bootVersion = 0;
  uint32_t capacity = 0;
  int64_t versionBefore = 0;
  std::optional<int64_t> versionAfter;  // read again after the job; unknown when it could not be
  // The update file.
  std::string fileName;  // the name without its folder
  uint64_t fileSize = 0;
  std::string fileSha256;  // lowercase hex
  std::string archiveUrl;  // online jobs only
  std::string outcome;     // kOutcome...
  std::string verdict;     // the text the user was shown
  std::string reason;      // why it failed and the next step, as shown under the verdict
  uint64_t bytesWritten = 0;
  double seconds = 0;  // time taken by the job
};

// Where the history lives: beside the program in portable mode, else in the
// user's folders; empty when neither XDG_STATE_HOME nor HOME is set (on
// Windows: when LOCALAPPDATA is not set).
std::string DefaultHistoryPath();

// One record as its JSON line (without the line break), and back. Invalid
// UTF-8 in texts is replaced, so the line always parses.
std::string HistoryRecordToJson(const HistoryRecord& record);
std::optional<HistoryRecord> HistoryRecordFromJson(const std::string& line);

// Appends one record: the whole line in a single write() with O_APPEND, then
// fsync, so a crash never damages earlier records. Creates the folders.
// False with `error` set when the record was not kept (full disk, read-only
// home, the path is a folder); the job it describes is not affected.
bool AppendHistory(const std::string& path, const HistoryRecord& record, std::string* error);

// How much of the history a read takes: it starts at the newest line and
// goes back, so the newest jobs are read whatever the file's size, in memory
// bounded by these limits and never the file's size.
inline constexpr size_t kHistoryListed = 1000;  // jobs a listing shows
// A line longer than this is damaged (a record is well under 4 KiB).
inline constexpr size_t kHistoryMaxLine = 1 << 20;
struct HistoryLimits {
  size_t maxRecords = kHistoryListed;
  // Bytes back from the end that are read at most, for a quick look (damaged
  // lines are then not reported: their numbers would need the whole file).
  uint64_t maxBytes = UINT64_MAX;
  // Set by another thread to end the read early (its error then says so).
  const std::atomic<bool>* stop = nullptr;
};

struct HistoryRead {
  std::vector<HistoryRecord> records;  // oldest first, one per job (the last line of its id)
  std::vector<std::string> warnings;   // lines skipped (damaged, e.g. cut short by a crash)
  std::vector<size_t> skippedLines;    // their numbers, from 1, for a front end's own words (the newest 100)
  size_t moreSkipped = 0;              // damaged lines older than those, not numbered
  bool more = false;                   // older jobs are in the file beyond the limits
  std::string error;                   // the file could not be read at all; a missing file is no error
};
HistoryRead ReadHistory(const std::string& path, const HistoryLimits& limits = {});

// The record of a finished job; `session` is the device as it was before the
// job (the front end reads it again afterwards for `versionAfter`). Nullopt
// when the job wrote nothing to the device: such jobs are not recorded.
std::optional<HistoryRecord> MakeHistoryRecord(const CDeviceSession& session, int64_t versionBefore,
                                               const JobResult& result, const std::string& archiveUrl,
                                               double seconds);

// One job's records, kept by the front end that runs it.
//   Begin (before the job starts): the device as connected, a new id.
//   Started (on the job's thread, from OnWritingStarted): appends "started".
//   Finish (after the job): the final record, or nullopt when the job wrote
//   nothing (a "started" line then gets its end anyway, as "cancelled" or
//   "failed" with nothing written, so it does not read as interrupted).
// Started and Finish never run at the same time: the front end calls Finish
// after the job's thread has ended.
class CJobHistory {
 public:
  explicit CJobHistory(std::string path) : m_path(std::move(path)) {}

  void Begin(const CDeviceSession& session, const std::string& archiveUrl);
  void Started(const JobFileInfo& file);
  // The final record to append (after reading the device again for its new
  // version, when the front end does that).
  std::optional<HistoryRecord> Finish(const JobResult& result, double seconds);
  // Appends a record; false with `error` set when it was not kept.
  bool Keep(const HistoryRecord& record, std::string* error) const;
  // Appends the final record and remembers it and the outcome of writing it,
  // for a front end that adds the version it reads after the job.
  void KeepFinal(const HistoryRecord& record);
  const std::optional<HistoryRecord>& Final() const { return m_final; }
  const std::string& FinalError() const { return m_finalError; }

  const std::string& Path() const { return m_path; }
  // Set when the "started" line could not be written; the job went on.
  const std::string& StartError() const { return m_startError; }

 private:
  std::string m_path;
  HistoryRecord m_record;
  bool m_started = false;
  std::string m_startError;
  std::optional<HistoryRecord> m_final;
  std::string m_finalError;
};

// The outcome of a record in words ("成功", "失败", "被中断", ...), as the window's history table says it.
std::string HistoryOutcomeText(const HistoryRecord& record);

// The record as one line of text, for a listing.
std::string HistoryRecordText(const HistoryRecord& record);

// The last job of the history on a device of this model and brand (both
// empty: on any device), when it did not end in success: the device then
// holds part of an update and needs it again.
std::optional<HistoryRecord> UnfinishedJob(const HistoryRead& history, const std::string& model,
                                           const std::string& brand);
// The same from the newest part of the history at `path` (its last MiB, some
// thousand jobs): quick enough for a window's own thread at any file size.
std::optional<HistoryRecord> UnfinishedJobAt(const std::string& path, const std::string& model,
                                             const std::string& brand);

// The status line's note about such a job.
std::string UnfinishedJobText(const HistoryRecord& record);

}  // namespace orvane
