// The owner's side of CHttpDownload and the texts of its outcomes, the same
// on every platform (the transfer itself is in http_download_PLATFORM.cpp).
#include "core/net/http_download.h"

#include <string>
#include <system_error>

#include "core/net/http_download_job.h"
#include "core/net/url_text.h"

namespace orvane {

using namespace net_detail;

namespace {

// Whole seconds when the milliseconds divide evenly, else milliseconds: 30000 gives "30 s", 1500
// gives "1500 ms".
std::string Duration(long ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::string DescribeDownloadOutcome(const DownloadOutcome& outcome) {
  if (!outcome.done) return "no download has ended";
  // A deadline or speed floor takes precedence over the code's own text. PostDone notes a limit
  // only for failures that are not file errors, so these branches always quote the HTTP client's
  // error.
  if (outcome.code != kDownloadOk && outcome.code != kDownloadAborted) {
    if (outcome.limit == DownloadLimit::Deadline)
      return "the whole answer did not arrive within the " + Duration(outcome.timeoutMs) +
             " allowed: " + ClientErrorText(outcome.detail);
    if (outcome.limit == DownloadLimit::Speed)
      return "the server sent fewer than " + std::to_string(outcome.minSpeed.bytesPerSecond) +
             " bytes a second over " + Duration(outcome.minSpeed.windowMs) +
             " and the download was ended: " + ClientErrorText(outcome.detail);
  }
  switch (outcome.code) {
    case kDownloadOk: return "downloaded";
    case kDownloadInitFailed: return "the HTTP client could not be set up: " + ClientErrorText(outcome.detail);
    case kDownloadSendFailed:
      return "connecting or sending the request failed: " + ClientErrorText(outcome.detail);
    case kDownloadReadFailed:
      // A refusal by the bounds: a file error with a noted bound and the too-large or no-space
      // code. With bound 1073741824 refused up front, this reads "the answer announced more than
      // the 1073741824 bytes allowed; nothing was written".
      if (outcome.fileError && outcome.bound != 0 &&
          (outcome.detail == FileTooLargeCode() || outcome.detail == NoSpaceCode())) {
        const std::string what = outcome.detail == FileTooLargeCode()
                                     ? std::to_string(outcome.bound) + " bytes allowed"
                                     : std::to_string(outcome.bound) + " bytes free where it goes";
        return outcome.announced ? "the answer announced more than the " + what + "; nothing was written"
                                 : "the answer went on beyond the " + what + " and was cut there";
      }
      if (outcome.fileError) return "writing the file failed: " + FileErrorText(outcome.detail);
      return "receiving the answer failed: " + ClientErrorText(outcome.detail);
    case kDownloadStatusFailed: return "the answer had no readable status: " + ClientErrorText(outcome.detail);
    case kDownloadBadStatus: return "the server answered with status " + std::to_string(outcome.detail);
    case kDownloadAborted: return "the download was stopped";
    default: return "unknown completion code " + std::to_string(outcome.code);
  }
}

// GlobalInit is guarded by call_once on Linux, so each downloader may call it.
CHttpDownload::CHttpDownload() { GlobalInit(); }

// Destroying a joinable std::thread terminates the program, so the thread is first joined or
// detached here.
CHttpDownload::~CHttpDownload() { Stop(); }

void CHttpDownload::Configure(const DownloadRequest& request) {
  // The parsed parts and the job are cleared so Scheme() and LastOutcome() describe only a later
  // Start.
  if (m_job || m_thread.joinable()) Stop();
  m_request = request;
  m_scheme.clear();
  m_serverName.clear();
  m_objectPath.clear();
  m_port = 0;
  m_job.reset();
}

std::string CHttpDownload::Start(bool synchronous) {
  // Assigning to a joinable std::thread terminates, so a previous thread is joined or detached
  // first, even one that has already ended.
  if (m_thread.joinable() || (m_job && !m_job->Ended())) Stop();

  std::string url = m_request.url;
  ParsedUrl parsed;
  // A text the parser refuses is tried once more with http in front.
  if (!ParseUrl(url, parsed)) {
    url = "http://" + url;
    // Named as it was tried, without the credentials it may carry.
    if (!ParseUrl(url, parsed))
      return Format("Failed to parse the URL: http://%s\n", UrlWithoutCredentials(m_request.url).c_str());
  }
  m_scheme = parsed.scheme;
  m_serverName = parsed.host;
  m_objectPath = parsed.path;
  m_port = parsed.port;

  std::shared_ptr<Job> job;
  // OpenTarget opens the file and makes the platform's job. On an error nothing runs and nothing
  // is posted.
  const std::string error = OpenTarget(m_request, job);
  if (!error.empty()) return error;
  job->request = m_request;
  job->url = parsed.url;
  job->userAgent = m_userAgent.empty() ? kDefaultUserAgent : m_userAgent;
  job->prompt = m_prompt;
  // The job polls this flag, so it must stay valid while the download runs.
  job->stopFlag = m_stopFlag;
  m_job = job;

  if (synchronous) {
    job->Download();
    // Marking the end lets the next Start see Ended() and skip Stop.
    job->MarkEnded();
    return std::string();
  }
  try {
    // The lambda holds its own share of the job, so a detached thread never depends on this
    // downloader.
    m_thread = std::thread([job] {
      job->Download();
      job->MarkEnded();
    });
  } catch (const std::system_error&) {
    // The target is closed but not removed, and no notice is posted.
    job->CloseTarget();
    m_job.reset();
    return "Failed to create download thread, dialog is aborting\n";
  }
  return std::string();
}

void CHttpDownload::Stop() {
  std::shared_ptr<Job> job = m_job;
  if (job) {
    // A finished job is not marked aborted, which keeps its outcome as posted. Wake cuts short
    // rate pauses and libcurl's poll.
    if (!job->finished) job->abort = true;
    job->Wake();
  }
  if (m_thread.joinable()) {
    // A thread cannot join itself: std::thread::join throws in that case.
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();  // called from a notice of the download itself
    } else if (!job || job->WaitEnded(m_stopWaitMs)) {
      m_thread.join();
    } else {
      // Still busy (a file system or a prompt that does not return): leave it
      // to end on its own with its own state, and take nothing more from it.
      job->Mute();
      m_thread.detach();
    }
  }
}

bool CHttpDownload::IsFinished() const { return m_job && m_job->finished.load(); }

DownloadOutcome CHttpDownload::LastOutcome() const {
  if (!m_job) return DownloadOutcome{};
  // The lock keeps this read from overlapping PostDone's write of the outcome.
  std::lock_guard<std::mutex> lock(m_job->postLock);
  return m_job->outcome;
}

}  // namespace orvane
