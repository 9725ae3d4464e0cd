// Online commands: the version check and downloads with a progress line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/cli.h"
#include "cli/net_check.h"
#include "core/util/gbk.h"
#include "core/util/terminal_text.h"
#include "core/net/http_download.h"
#include "core/net/url_text.h"
#include "core/net/version_check.h"

namespace orvane::cli {

// Returns an empty string on success, else the message for UsageError; "--name value" and
// "--name=value" both work, a single-dash argument counts as positional, and "--brand" is unknown
// when allowBrand is false.
std::string ParseNetOptions(const Args& args, bool allowBrand, NetOptions& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name, std::optional<std::string>& into) -> std::string {
      const std::string flag = std::string("--") + name;
      if (a == flag) {
        if (i + 1 >= args.size()) return flag + " needs a value";
        into = args[++i];
      } else {
        // Skips "--name=" to keep only the value.
        into = a.substr(flag.size() + 1);
      }
      if (into->empty()) return flag + " needs a value";
      return std::string();
    };
    if (allowBrand && (a == "--brand" || a.rfind("--brand=", 0) == 0)) {
      if (std::string e = value("brand", out.brand); !e.empty()) return e;
    } else if (a == "--version-url" || a.rfind("--version-url=", 0) == 0) {
      if (std::string e = value("version-url", out.versionUrl); !e.empty()) return e;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return "unknown option " + a;
    } else {
      out.positional.push_back(a);
    }
  }
  return std::string();
}

namespace {

// The brand as the device stores it: GBK bytes, zero-filled to a page.
bool BrandFromUtf8(const std::string& utf8, BrandPage& page, std::string& error) {
  const std::optional<std::string> gbk = Utf8ToGbk(utf8);
  if (!gbk) {
    error = "the brand text has characters GBK cannot hold";
    return false;
  }
  // Leaves at least one zero byte: for a 256-byte page, 255 GBK bytes fit and 256 do not.
  if (gbk->size() > page.size() - 1) {  // keeps the terminating zero
    error = "the brand text is longer than a brand page";
    return false;
  }
  page.fill(0);
  std::copy(gbk->begin(), gbk->end(), page.begin());
  return true;
}

}  // namespace

// The size notice resets the timing; progress notices are shown only after it, at a rate from the
// bytes received since the previous notice over the time between them, e.g. 512 KiB in 0.5 s gives
// 1024 KiB/s.
void ProgressLine::Post(unsigned message, uint64_t wParam, int64_t lParam) {
  const auto now = std::chrono::steady_clock::now();
  if (message == WM_DOWNLOAD_SIZE) {
    m_size = wParam;
    m_start = m_last = now;
    m_lastBytes = 0;
  } else if (message == WM_DOWNLOAD_PROGRESS && m_start) {
    // Measured here: the notice's rate stops at 32 bits.
    const uint64_t received = uint64_t(lParam);
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    const double speed = seconds > 0 ? double(received - m_lastBytes) / 1024.0 / seconds : 0.0;
    m_last = now;
    m_lastBytes = received;
    Show(DownloadProgressTextAt(speed, received, m_size));
  } else if (message == WM_DOWNLOAD_DONE && m_finishOnDone && wParam == kDownloadOk) {
    // When the size was never given (0), the last received count is used.
    Finish(m_size ? m_size : m_lastBytes);
  }
}

// Shows the average rate since the size notice; does nothing when no size notice has arrived.
void ProgressLine::Finish(uint64_t received) {
  if (!m_start) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_start).count();
  Show(DownloadProgressTextAt(seconds > 0 ? double(received) / 1024.0 / seconds : 0.0, received, m_size));
  // Ends the line that Show kept overwriting.
  if (m_tty) std::cerr << "\n";
}

// On a terminal the line is redrawn in place with a carriage return and ESC [K, which clears the
// rest of a longer previous line; otherwise each update becomes its own line.
void ProgressLine::Show(const std::string& text) {
  if (m_tty)
    std::cerr << "\r" << text << "\x1b[K" << std::flush;
  else
    std::cerr << text << "\n";
}

namespace {

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  // The path is UTF-8; building it from a u8string keeps non-ASCII names intact. Any error gives
  // 0.
  const uintmax_t size = std::filesystem::file_size(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
  return ec ? 0 : uint64_t(size);
}

// Fetches `url` into `target` synchronously; false (with `error`) unless the
// whole answer arrived.
bool Fetch(const std::string& url, const std::string& target, IDownloadNotify* owner,
           DownloadOutcome& outcome, std::string& error) {
  // A non-empty string from Start means the request was refused before it ran; otherwise the
  // outcome code decides whether the whole answer arrived.
  CHttpDownload download;
  DownloadRequest request;
  request.owner = owner;
  request.url = url;
  request.targetPath = target;
  download.Configure(request);
  const std::string refused = download.Start(true);
  if (!refused.empty()) {
    error = TrimLineEnd(refused);
    return false;
  }
  outcome = download.LastOutcome();
  if (outcome.code != kDownloadOk) {
    error = DescribeDownloadOutcome(outcome);
    return false;
  }
  return true;
}

}  // namespace

// The version file URL comes from --version-url, else from --brand, else from the brand page of
// the connected device; a URL that names the archive itself skips the version file and reports
// online_version as -1.
int RunCheck(CliContext& ctx, const NetOptions& options, CheckResult& result) {
  if (options.versionUrl) {
    result.versionUrl = *options.versionUrl;
  } else {
    BrandPage brand{};
    std::string error;
    if (options.brand) {
      if (!BrandFromUtf8(*options.brand, brand, error)) return UsageError(error);
    } else if (!ReadConnectedBrand(ctx, brand, &error)) {
      return Failure(error);
    }
    result.versionUrl = GetVersionFileUrl(brand);
    if (result.versionUrl.empty())
      return Failure("no version file belongs to this brand: no online check");
  }
  std::cout << "version_url: " << TerminalSafe(UrlWithoutCredentials(result.versionUrl)) << "\n";
  if (IsArchiveUrl(result.versionUrl)) {
    // The URL names the update archive itself.
    result.version.ok = true;
    result.version.netVersion = -1;
    result.version.archiveUrl = result.versionUrl;
    std::cout << "archive_url: " << TerminalSafe(UrlWithoutCredentials(result.versionUrl)) << "\n";
    return kExitOk;
  }
  std::string error;
  CHttpDownload download;
  result.version = FetchVersionFile(download, nullptr, result.versionUrl, error);
  if (!result.version.ok) return Failure(std::string(kTextVersionFailed) + " (" + error + ")");
  std::cout << "status: " << TerminalSafe(TrimLineEnd(result.version.statusText)) << "\n"
            << "online_version: " << result.version.netVersion << "\n"
            << "archive_url: " << TerminalSafe(UrlWithoutCredentials(result.version.archiveUrl)) << "\n";
  return kExitOk;
}

int CmdCheck(CliContext& ctx, const Args& args) {
  NetOptions options;
  if (std::string e = ParseNetOptions(args, true, options); !e.empty()) return UsageError(e);
  if (!options.positional.empty()) return UsageError("check takes no arguments besides its options");
  CheckResult result;
  return RunCheck(ctx, options, result);
}

int CmdDownload(CliContext& ctx, const Args& args) {
  NetOptions options;
  if (std::string e = ParseNetOptions(args, false, options); !e.empty()) return UsageError(e);
  std::string url, target;
  if (options.versionUrl) {
    if (options.positional.size() > 1) return UsageError("download --version-url takes at most FILE");
    CheckResult check;
    // RunCheck has already printed what went wrong and the URLs it found.
    if (int rc = RunCheck(ctx, options, check); rc != kExitOk) return rc;
    if (check.version.archiveUrl.empty()) return Failure(std::string(kTextChooseCorrectFile));
    url = check.version.archiveUrl;
    // Without FILE, the archive goes where the update job would put it, and the path is printed.
    if (options.positional.empty()) {
      // The update job's own step: into the private temporary directory.
      ProgressLine progress;
      CHttpDownload download;
      ArchivePaths paths;
      const std::string verdict = DownloadArchive(download, &progress, url, paths);
      if (!verdict.empty()) {
        const DownloadOutcome outcome = download.LastOutcome();
        // The download's own outcome is added only when the download ran to an end.
        return Failure(TrimLineEnd(verdict) +
                       (outcome.done ? " (" + DescribeDownloadOutcome(outcome) + ")" : ""));
      }
      // The file's size on disk is passed as the received count for the final rate.
      progress.Finish(FileSize(paths.target));
      std::cout << "file: " << TerminalSafe(paths.target) << "\n";
      return kExitOk;
    }
    target = options.positional[0];
  } else {
    if (options.positional.size() != 2) return UsageError("download needs URL and FILE");
    url = options.positional[0];
    target = options.positional[1];
  }
  ProgressLine progress;
  DownloadOutcome outcome;
  std::string error;
  // The explicit URL and FILE, or FILE with the checked archive URL, are fetched synchronously
  // with the progress line.
  if (!Fetch(url, target, &progress, outcome, error)) return Failure("download failed: " + error);
  const uint64_t bytes = FileSize(target);
  progress.Finish(bytes);
  std::cout << "file: " << TerminalSafe(target) << "\nbytes: " << bytes << "\n";
  return kExitOk;
}

}  // namespace orvane::cli
