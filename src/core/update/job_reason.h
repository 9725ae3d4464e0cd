// Why an update job did not succeed, and what the user can do about it. The
// job settles the reason where it fails; every front end shows the same text
// as the second line under the verdict, which stays as it is.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

enum class JobReasonKind {
  None,                // success, or declined before anything was written
  NoSource,            // no local file and no online archive
  FileMissing,         // the chosen file does not exist (any more)
  NotRegularFile,      // a folder, a device, a fifo
  FileNotReadable,     // present, but it cannot be read by this user
  NotUpdateFile,       // no valid trailer: not an update file, or damaged
  WrongBrand,          // made for another brand
  NoData,              // every section is empty
  TooLarge,            // more than the device holds
  Misplaced,           // the device's area table does not put sections on page starts
  RecordWriteFailed,   // the device did not take a record page during planning
  DeviceLeft,          // the device went away during page `page`
  NoAnswer,            // the device stopped answering during page `page`
  PageRefused,         // the device refused page `page`
  FinishUnconfirmed,   // all sent, but the device did not confirm the end
  Stopped,             // the front end stopped the job (closing, interrupted)
  OutOfMemory,
  DownloadNotStarted,  // the archive download could not start
  DownloadStatus,      // the server answered with HTTP status `code`
  DownloadFailed,      // no connection, or the transfer broke off
  DownloadTooLarge,    // beyond the bound or the free space
  DownloadTooSlow,     // slower than `code` bytes a second over the speed window
  NotArchive,          // the download is not a rar, zip or 7z archive
  NoArchiver,          // no archiver here can read it
  NoUpdateFileInArchive,
  ArchiveRefused,      // unsafe names or beyond the unpacking bounds
};

struct JobReason {
  JobReasonKind kind = JobReasonKind::None;
  int64_t page = -1;  // device page of DeviceLeft, NoAnswer, PageRefused; -1: not known
  int64_t code = 0;   // HTTP status of DownloadStatus, bytes a second of DownloadTooSlow
};

// The user's text: what went wrong and the next step, one line, Chinese.
// Empty for None.
std::string JobReasonText(const JobReason& reason);

// Whether the device was left with part of an update: it needs the update
// again. True for a job that wrote and then did not finish.
bool LeavesDeviceHalfWritten(const JobReason& reason, bool wroteToDevice);

}  // namespace orvane
