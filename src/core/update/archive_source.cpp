#include "core/update/archive_source.h"

#include "core/net/version_check.h"

namespace orvane {

namespace {

// Why the archive did not arrive, from the download's completion.
JobReason DownloadReason(const DownloadOutcome& outcome) {
  if (!outcome.done) return {JobReasonKind::DownloadNotStarted};
  switch (outcome.code) {
    case kDownloadAborted:
      return {JobReasonKind::Stopped};
    case kDownloadBadStatus:
      return {JobReasonKind::DownloadStatus, -1, outcome.detail};
    case kDownloadReadFailed:
      if (outcome.fileError && outcome.bound != 0) return {JobReasonKind::DownloadTooLarge};
      if (outcome.limit == DownloadLimit::Speed)
        return {JobReasonKind::DownloadTooSlow, -1, int64_t(outcome.minSpeed.bytesPerSecond)};
      return {JobReasonKind::DownloadFailed};
    default:
      if (outcome.limit == DownloadLimit::Speed)
        return {JobReasonKind::DownloadTooSlow, -1, int64_t(outcome.minSpeed.bytesPerSecond)};
      return {JobReasonKind::DownloadFailed};
  }
}

}  // namespace

ArchiveSource MakeArchiveSource(ArchiveSourceOptions options) {
  return [options](const std::string& archiveUrl) {
    ArchiveSourceResult out;
    CHttpDownload own;
    CHttpDownload& download = options.download ? *options.download : own;
    ArchivePaths paths;
    // A front end that closes ends the download too, not only the unpacking.
    download.SetStopFlag(options.stop);
    // The archive is bounded as what comes out of it is: by the unpacking
    // limit and the free space where it goes.
    out.verdict = DownloadArchive(download, options.downloadNotify, archiveUrl, paths, options.limits.maxBytes,
                                  options.limits.freeSpace, options.minSpeed);
    download.SetStopFlag(nullptr);
    // Set as soon as planned, so the job removes the extraction folder on
    // every outcome.
    out.extractionFolder = paths.extractFolder;
    out.archivePath = paths.target;
    if (!out.verdict.empty()) {
      const DownloadOutcome outcome = download.LastOutcome();
      if (outcome.done && outcome.code != kDownloadOk) out.detail = DescribeDownloadOutcome(outcome);
      out.why = DownloadReason(outcome);
      return out;
    }
    // A download that is not an archive is never used as the update file.
    if (!IsArchiveType(paths.target)) {
      out.verdict = kVerdictNoUpdateFile;
      out.folderToShow = paths.folder;
      out.detail = paths.name + " is not a rar, zip or 7z archive";
      out.why = {JobReasonKind::NotArchive};
      return out;
    }
    if (options.observer) options.observer->OnPhaseText(kPhaseTextUnpacking);
    const UnpackResult unpacked =
        UnpackUpdateArchive(options.archivers, paths.target, paths.extractFolder, options.limits, options.stop);
    switch (unpacked.status) {
      case UnpackResult::Status::Found:
        out.updateFile = unpacked.updateFile;
        out.detail = "unpacked with " + unpacked.archiver;
        break;
      case UnpackResult::Status::NoArchiver:
        out.verdict = kVerdictNoArchiver;
        out.folderToShow = paths.folder;
        out.why = {JobReasonKind::NoArchiver};
        out.detail = NoArchiverAdvice();
        break;
      case UnpackResult::Status::NoUpdateFile:
      case UnpackResult::Status::Refused:
        out.verdict = kVerdictNoUpdateFile;
        out.folderToShow = paths.folder;
        out.detail = unpacked.detail;
        out.why = {unpacked.status == UnpackResult::Status::Refused ? JobReasonKind::ArchiveRefused
                                                                    : JobReasonKind::NoUpdateFileInArchive};
        break;
    }
    return out;
  };
}

}  // namespace orvane
