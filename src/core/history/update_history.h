// The update history: one record per job that wrote to a device, for a
// service desk's question "which device got which update, and how did it go".
// One JSON object per line in $XDG_STATE_HOME/orvane/history (else
// ~/.local/state/orvane/history; on Windows %LOCALAPPDATA%\orvane\history).
// Shared by every front end; no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct JobResult;
class CDeviceSession;

struct HistoryRecord {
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
  std::string outcome;     // "success", "failed" or "cancelled"
  std::string verdict;     // the text the user was shown
  uint64_t bytesWritten = 0;
  double seconds = 0;  // time taken by the job
};

// Where the history lives; empty when neither XDG_STATE_HOME nor HOME is set
// (on Windows: when LOCALAPPDATA is not set).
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

struct HistoryRead {
  std::vector<HistoryRecord> records;  // oldest first
  std::vector<std::string> warnings;   // lines skipped (damaged, e.g. cut short by a crash)
  std::vector<size_t> skippedLines;    // their numbers, from 1, for a front end's own words
  std::string error;                   // the file could not be read at all; a missing file is no error
};
HistoryRead ReadHistory(const std::string& path);

// The record of a finished job; `session` is the device as it was before the
// job (the front end reads it again afterwards for `versionAfter`). Nullopt
// when the job wrote nothing to the device: such jobs are not recorded.
std::optional<HistoryRecord> MakeHistoryRecord(const CDeviceSession& session, int64_t versionBefore,
                                               const JobResult& result, const std::string& archiveUrl,
                                               double seconds);

// The outcome word of a record, for a text listing.
std::string HistoryRecordText(const HistoryRecord& record);

}  // namespace orvane
