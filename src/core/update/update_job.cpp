#include "core/update/update_job.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

#include "core/brands.h"
#include "core/device/byte_sum.h"
#include "core/update/scramble.h"
#include "core/util/sha256.h"

namespace orvane {

namespace {

constexpr int kMaxAttempts = 10;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

JobResult Verdict(const std::string& text, JobReason why, JobOutcome outcome = JobOutcome::Failed) {
  JobResult r;
  r.outcome = outcome;
  r.verdict = text;
  r.why = why;
  return r;
}

JobReason Because(JobReasonKind kind) { return JobReason{kind}; }

// Why a file named as the update file could not be opened.
JobReasonKind UnopenableFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (path.empty() || status.type() == std::filesystem::file_type::not_found) return JobReasonKind::FileMissing;
  if (!ec && status.type() != std::filesystem::file_type::regular) return JobReasonKind::NotRegularFile;
  return JobReasonKind::FileNotReadable;
}

// The refusals of FileVerdict, by their text.
JobReasonKind RefusalKind(const std::string& verdict) {
  if (verdict == kVerdictWrongBrand) return JobReasonKind::WrongBrand;
  if (verdict == kVerdictNoData) return JobReasonKind::NoData;
  return JobReasonKind::TooLarge;
}

// End of `length` bytes written as whole pages from `address`.
uint64_t PaddedEnd(uint64_t address, uint32_t length) {
  return address + (uint64_t(length) + kPageSize - 1) / kPageSize * kPageSize;
}

}  // namespace

std::string FileVerdict(const UpdateFileHeader& header) {
  if (!brands::IsUnbrandedBuild()) {
    const std::string_view build = brands::kBuildBrand;
    for (size_t i = 0; i < 8; ++i) {
      const uint8_t want = i < build.size() ? uint8_t(build[i]) : 0;
      if (header.Brand[i] != want) return kVerdictWrongBrand;
    }
  }
  uint64_t total = 0;
  for (size_t i = 0; i < kUpdateSections; ++i) total += header.SectionLength(i);
  if (total == 0) return kVerdictNoData;
  if (total > 0xFFFFFFFFu) return kVerdictTooLarge;
  return {};
}

void PadToPage(std::vector<uint8_t>& buffer) {
  const size_t padded = (buffer.size() + kPageSize - 1) / kPageSize * kPageSize;
  buffer.resize(padded, 0xFF);
}

bool CUpdateJob::WriteWithRetry(uint32_t firstPage, const std::vector<uint8_t>& buffer,
                                uint32_t lengthWord, uint8_t area, uint32_t checksum, bool retry) {
  CHidCmd& link = m_session.Link();
  const int64_t boot = int64_t(m_session.m_nBootVersion);
  const bool newBoot = BootVersionAtLeast(boot, 1008);
  const int attempts = (newBoot && retry) ? kMaxAttempts : 1;
  const uint32_t pages = uint32_t(buffer.size() / kPageSize);
  const uint32_t doneBefore = m_session.m_progress.m_nBytesDone.load();
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // A closing front end gets no further attempts.
    if (attempt > 0 && m_bStopping) break;
    if (attempt > 0) m_session.m_progress.m_nBytesDone = doneBefore;
    auto lock = link.LockExchange();
    m_bWrote = true;
    if (link.SendCommand(HID_CMD_WRITE_PAGES, firstPage, pages, lengthWord, area, checksum) &&
        link.PageWriteTaken(link.WritePages(pages, buffer), buffer.size(), boot))
      return true;
    // Where it ended, for the reason: counted phases tell how far the data
    // went, the others are a single page.
    // A refused write is refused as a whole: it names its first page.
    const uint32_t sent = m_session.m_progress.m_nBytesDone.load() - doneBefore;
    m_bFailedRefused = link.LastReplyRefused();
    m_nFailedPage = firstPage + (m_bFailedRefused ? 0 : std::min<uint32_t>(pages > 0 ? pages - 1 : 0,
                                                                           sent / uint32_t(kPageSize)));
  }
  return false;
}

bool CUpdateJob::SendSection(UpdateSource& file, uint32_t offset, uint32_t address, uint32_t length,
                             bool scrambled, uint8_t area, bool retry) {
  m_nFailedPage = address / uint32_t(kPageSize);
  m_bFailedRefused = false;
  if (!m_session.Link().IsOpen()) return false;
  std::vector<uint8_t> buffer(length);
  if (!file.ReadAt(offset, buffer.data(), length)) {
    m_bReadFailed = true;
    return false;
  }
  PadToPage(buffer);
  const uint32_t checksum =
      scrambled ? ScrambledSum(buffer.data(), length, buffer.size()) : ByteSum(buffer);
  return WriteWithRetry(address / uint32_t(kPageSize), buffer, scrambled ? length : 0, area, checksum,
                        retry);
}

bool CUpdateJob::SendDeviceBlock(UpdateSource& file, const UpdateFileHeader& header) {
  const uint32_t length = header.Section1Length;
  std::vector<uint8_t> block(length);
  m_nFailedPage = kAnnouncePage;
  m_bFailedRefused = false;
  if (!file.ReadAt(header.Section1Offset, block.data(), length)) {
    m_bReadFailed = true;
    return false;
  }

  std::vector<uint8_t> announcement(kPageSize, 0xFF);
  StoreLE32At(announcement.data(), kMarkerWord);
  StoreLE32At(announcement.data() + 4, length);
  StoreLE32At(announcement.data() + 8, ScrambledSum(block.data(), length, length));
  m_session.m_progress.m_nUpdatePhase = kPhaseAnnouncement;
  if (!WriteWithRetry(kAnnouncePage, announcement, 0, 1, ByteSum(announcement), true)) return false;

  PadToPage(block);
  m_session.m_progress.m_nUpdatePhase = kPhaseDeviceBlock;
  return WriteWithRetry(kDeviceBlockPage, block, length, 1, ScrambledSum(block.data(), length, block.size()),
                        true);
}

JobReason CUpdateJob::WriteFailure() const {
  JobReason r;
  r.page = m_nFailedPage;
  if (m_bStopping)
    r.kind = JobReasonKind::Stopped;
  else if (m_bReadFailed)
    return Because(JobReasonKind::NotUpdateFile);  // the file changed under the job
  else if (!m_session.Link().IsOpen())
    r.kind = JobReasonKind::DeviceLeft;
  else if (m_bFailedRefused)
    r.kind = JobReasonKind::PageRefused;
  else
    r.kind = JobReasonKind::NoAnswer;
  return r;
}

JobReason CUpdateJob::PlanningFailure() const {
  if (m_bStopping) return Because(JobReasonKind::Stopped);
  if (!m_session.Link().IsOpen()) return Because(JobReasonKind::DeviceLeft);
  return Because(JobReasonKind::RecordWriteFailed);
}

JobResult CUpdateJob::RunUpdate() {
  JobProgress& progress = m_session.m_progress;
  ArchiveSourceResult source;
  JobResult result;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string fileName, fileSha256;
  uint64_t fileSize = 0;
  m_bWrote = false;
  m_bReadFailed = false;
  m_nFailedPage = -1;
  m_bFailedRefused = false;

  // An allocation that fails anywhere in the job (a file or archive larger
  // than this machine can hold) ends the job with a verdict, never the process.
  try {
    // Source: the local file, else the archive named by the version check.
    std::string path = m_strLocalFile;
    if (path.empty()) {
      if (m_strArchiveUrl.empty() || !m_archiveSource) {
        result = Verdict(kVerdictChooseFile, Because(JobReasonKind::NoSource));
      } else {
        source = m_archiveSource(m_strArchiveUrl);
        if (!source.verdict.empty()) {
          result = Verdict(source.verdict, source.why);
          result.folderToShow = source.folderToShow;
          result.detail = source.detail;
        }
        path = source.updateFile;
      }
    }
    if (result.verdict.empty()) {
      // Only a regular file: a fifo or a device named as the update file
      // would hold the job in open() forever.
      std::string error;
      const int fd = OpenRegularFile(path, &error);
      if (fd >= 0) {
        fileName = FileNameOf(path);
        file.reset(::fdopen(fd, "rb"));
        if (!file) ::close(fd);
      }
      if (!file) {
        if (!source.archivePath.empty()) std::remove(source.archivePath.c_str());
        result = Verdict(kVerdictChooseFile, Because(UnopenableFile(path)));
        result.detail = error.empty() ? "cannot open " + path : error;
      }
    }
    if (result.verdict.empty()) {
      FileUpdateSource reader(file.get());
      fileSize = reader.Size();
      UpdateFileHeader header;
      UpdateFileChoice choice;
      if (ReadUpdateHeader(reader, m_session, header, choice) == -1) {
        result = Verdict(std::string(kVerdictFormat) + "-1", Because(JobReasonKind::NotUpdateFile));
      } else {
        // The history learns of the job before its first change to the device.
        // Only then is the file read whole for its digest: a file refused by
        // its trailer, its brand or its size (any size at all) is never read
        // past what those checks need.
        const int fd = ::fileno(file.get());
        m_session.Link().SetBeforeChange([this, fd, &fileName, &fileSize, &fileSha256] {
          fileSha256 = Sha256OfFd(fd, &fileSize);
          m_observer.OnWritingStarted(JobFileInfo{fileName, fileSize, fileSha256});
        });
        result = Send(reader, header, choice);
      }
    }
  } catch (const std::bad_alloc&) {
    result = Verdict(kVerdictFailed, Because(JobReasonKind::OutOfMemory));
    result.detail = "not enough memory";
  }

  // Every path ends here.
  m_session.Link().SetBeforeChange(nullptr);
  file.reset();
  result.wroteToDevice = m_bWrote;
  result.bytesWritten = m_bWrote ? progress.m_nBytesDone.load() : 0;
  result.fileName = fileName;
  result.fileSize = fileSize;
  result.fileSha256 = fileSha256;
  if (!source.extractionFolder.empty() && m_removeTree) m_removeTree(source.extractionFolder);
  progress.m_nUpdatePhase = kPhaseIdle;
  if (result.outcome != JobOutcome::Success) {
    progress.m_nBytesTotal = 0;
    progress.m_nBytesDone = 0;
  }
  if (result.detail.empty()) result.detail = source.detail;
  if (result.outcome == JobOutcome::Success) result.why = JobReason{};
  result.reason = JobReasonText(result.why);
  if (result.outcome == JobOutcome::Failed && !result.folderToShow.empty() && !m_bStopping)
    m_observer.OnShowFolder(result.folderToShow);
  return result;
}

JobResult CUpdateJob::Send(UpdateSource& file, const UpdateFileHeader& header,
                           const UpdateFileChoice& choice) {
  JobProgress& progress = m_session.m_progress;

  // The brand and total checks come before planning, so a file refused by
  // them never changes the device's records.
  if (const std::string refused = FileVerdict(header); !refused.empty())
    return Verdict(refused, Because(RefusalKind(refused)));
  uint64_t total = 0;
  for (size_t i = 0; i < kUpdateSections; ++i) total += header.SectionLength(i);
  // Section 0 and the device block have fixed places; they must fit the
  // device before planning writes anything and before a byte of them is read
  // (a section's whole length is held in memory while it is sent, so what the
  // device can hold bounds what the job allocates). Sections 2 to 5 are
  // checked by the planning against their areas.
  const uint64_t capacity = m_session.m_nCapacity;
  const uint64_t blockEnd =
      header.Section1Length == 0 ? 0 : PaddedEnd(uint64_t(kDeviceBlockPage) * kPageSize, header.Section1Length);
  if (PaddedEnd(0, header.Section0Length) > capacity || blockEnd > capacity)
    return Verdict(kVerdictTooLarge, Because(JobReasonKind::TooLarge));

  InfoPage info(m_session.m_InfoPage);
  AreaTargets targets;
  const PlanInputs in{m_session.Link(),
                      int64_t(m_session.m_nBootVersion),
                      m_session.m_nCapacity,
                      m_session.m_bInfoValid,
                      m_session.m_szBrand,
                      m_session.m_bBrandComplete,
                      choice.m_nDirectoryKind,
                      choice.m_nReservedSize,
                      &m_observer};
  const int plan = PlanDeviceAreas(
      in, {header.Section2Length, header.Section3Length, header.Section4Length, header.Section5Length},
      info, targets);
  // Planning writes the area table when it moves areas; a refusal below
  // comes before any write.
  if (plan == kPlanWriteFailed || plan == kPlanOk) m_bWrote = true;
  if (plan == kPlanDeclined) return Verdict(kVerdictCancelled, {}, JobOutcome::Cancelled);
  if (plan == kPlanWriteFailed) return Verdict(kVerdictFailed, PlanningFailure());
  if (plan == kPlanTooLarge) return Verdict(kVerdictTooLarge, Because(JobReasonKind::TooLarge));
  // A table whose areas do not start on a page would put data where it does
  // not say it is; the planning refused it before writing anything.
  if (plan == kPlanMisplaced) return Verdict(kVerdictFailed, Because(JobReasonKind::Misplaced));
  m_session.m_InfoPage = info.bytes();

  progress.m_nBytesDone = 0;
  progress.m_nProgressTicks = 0;
  progress.m_nBytesTotal = uint32_t(total);
  m_observer.OnPhaseText(kPhaseTextUpdating);
  m_observer.OnSendingStarted(uint32_t(total));

  struct Step {
    uint8_t phase;
    uint32_t offset, length, address;
    bool scrambled;
    uint8_t area;
    bool retry;
  };
  auto send = [&](const Step& s) {
    if (s.length == 0) return true;
    progress.m_nUpdatePhase = s.phase;
    return SendSection(file, s.offset, s.address, s.length, s.scrambled, s.area, s.retry);
  };

  if (!send({kPhaseSection0, header.Section0Offset, header.Section0Length, 0, true, 0, true}))
    return Verdict(kVerdictFailed, WriteFailure());
  if (header.Section1Length != 0 && !SendDeviceBlock(file, header)) return Verdict(kVerdictFailed, WriteFailure());
  if (info.ReservedLength() != 0) {
    CHidCmd& link = m_session.Link();
    auto lock = link.LockExchange();
    if (link.SendCommand(HID_CMD_ERASE_SECTORS, info.ReservedStart() / kSectorSize,
                         info.ReservedLength() / kSectorSize, 0, 0, 0))
      link.ReadResponse(nullptr);
  }
  const Step rest[] = {
      {kPhaseSection2, header.Section2Offset, header.Section2Length, targets.section2, true, 1, false},
      {kPhaseSection3, header.Section3Offset, header.Section3Length, targets.section3, false, 1, false},
      {kPhaseSection4, header.Section4Offset, header.Section4Length, targets.section4, true, 1, false},
      {kPhaseSection5, header.Section5Offset, header.Section5Length, targets.section5, false, 0, false},
  };
  for (const Step& s : rest)
    if (!send(s)) return Verdict(kVerdictFailed, WriteFailure());

  progress.m_nBytesDone = progress.m_nBytesTotal.load();
  m_observer.OnSendingDone();
  // A device that does not confirm the end of the update is not reported as updated.
  if (m_session.Link().Finish() != 1) {
    if (m_bStopping || !m_session.Link().IsOpen()) return Verdict(kVerdictFailed, PlanningFailure());
    return Verdict(kVerdictFailed, Because(JobReasonKind::FinishUnconfirmed));
  }
  return Verdict(kVerdictSuccess, {}, JobOutcome::Success);
}

}  // namespace orvane
