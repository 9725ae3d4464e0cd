#include "core/history/update_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/session/device_session.h"
#include "core/update/update_file.h"
#include "core/update/update_job.h"
#include "core/util/gbk.h"

namespace orvane {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Creates every missing folder of `dir` (mode 0700, as state folders are).
bool MakeFolders(const std::string& dir, std::string* error) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = Errno("cannot create " + part);
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  // One write() for the whole line: with O_APPEND the line lands in one
  // piece after whatever is there. A short write (full disk) leaves a cut
  // line, which readers skip and the next append starts after.
  ssize_t n;
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  if (size_t(n) != data.size()) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultHistoryPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is invalid and ignored.
  if (state && state[0] == '/') return std::string(state) + "/orvane/history";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/orvane/history";
  return {};
}

std::string HistoryRecordToJson(const HistoryRecord& r) {
  nlohmann::ordered_json j;
  j["time"] = r.time;
  j["device"] = {{"model", r.model}, {"brand", r.brand}, {"boot_version", r.bootVersion}, {"capacity", r.capacity}};
  j["version_before"] = r.versionBefore;
  j["version_after"] = r.versionAfter ? nlohmann::ordered_json(*r.versionAfter) : nlohmann::ordered_json(nullptr);
  j["file"] = {{"name", r.fileName}, {"size", r.fileSize}, {"sha256", r.fileSha256}};
  if (!r.archiveUrl.empty()) j["file"]["archive_url"] = r.archiveUrl;
  j["outcome"] = r.outcome;
  j["verdict"] = r.verdict;
  j["bytes_written"] = r.bytesWritten;
  j["seconds"] = r.seconds;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<HistoryRecord> HistoryRecordFromJson(const std::string& line) {
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    HistoryRecord r;
    r.time = j.at("time").get<std::string>();
    const auto& d = j.at("device");
    r.model = d.at("model").get<std::string>();
    r.brand = d.at("brand").get<std::string>();
    r.bootVersion = d.at("boot_version").get<int64_t>();
    r.capacity = d.at("capacity").get<uint32_t>();
    r.versionBefore = j.at("version_before").get<int64_t>();
    if (!j.at("version_after").is_null()) r.versionAfter = j.at("version_after").get<int64_t>();
    const auto& f = j.at("file");
    r.fileName = f.at("name").get<std::string>();
    r.fileSize = f.at("size").get<uint64_t>();
    r.fileSha256 = f.at("sha256").get<std::string>();
    if (f.contains("archive_url")) r.archiveUrl = f.at("archive_url").get<std::string>();
    r.outcome = j.at("outcome").get<std::string>();
    r.verdict = j.at("verdict").get<std::string>();
    r.bytesWritten = j.at("bytes_written").get<uint64_t>();
    r.seconds = j.at("seconds").get<double>();
    return r;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool AppendHistory(const std::string& path, const HistoryRecord& record, std::string* error) {
  if (path.empty()) {
    if (error) *error = "no state folder (neither XDG_STATE_HOME nor HOME is set)";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error)) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = Errno("cannot open " + path);
    return false;
  }
  std::string line = HistoryRecordToJson(record) + "\n";
  // A line cut short earlier (a crash, a full disk) must not swallow this
  // (read access for the look at the last byte)
  // record: start on a line of our own.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
  }
  bool ok = WriteAll(fd, line);
  if (!ok && error) *error = Errno("cannot write " + path);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    if (error) *error = Errno("cannot sync " + path);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    if (error) *error = Errno("cannot close " + path);
  }
  return ok;
}

HistoryRead ReadHistory(const std::string& path) {
  HistoryRead out;
  if (path.empty()) return out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) out.error = Errno("cannot read " + path);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out.error = "cannot read " + path + ": not a regular file";
    ::close(fd);
    return out;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = Errno("cannot read " + path);
      break;
    }
    if (n == 0) break;
    data.append(buffer, size_t(n));
  }
  ::close(fd);
  size_t start = 0, lineNo = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    const bool cut = end == std::string::npos;
    if (cut) end = data.size();
    ++lineNo;
    const std::string line = data.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (auto r = HistoryRecordFromJson(line)) {
      out.records.push_back(std::move(*r));
    } else {
      out.skippedLines.push_back(lineNo);
      out.warnings.push_back("line " + std::to_string(lineNo) +
                             (cut ? " is cut short (skipped)" : " is damaged (skipped)"));
    }
  }
  return out;
}

std::optional<HistoryRecord> MakeHistoryRecord(const CDeviceSession& session, int64_t versionBefore,
                                               const JobResult& result, const std::string& archiveUrl,
                                               double seconds) {
  if (!result.wroteToDevice) return std::nullopt;
  HistoryRecord r;
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::gmtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  r.time = when;
  r.model = KeyText(DeviceKey(session));
  r.brand = GbkToUtf8(session.BrandText());
  r.bootVersion = session.m_nBootVersion;
  r.capacity = session.m_nCapacity;
  r.versionBefore = versionBefore;
  r.fileName = result.fileName;
  r.fileSize = result.fileSize;
  r.fileSha256 = result.fileSha256;
  r.archiveUrl = archiveUrl;
  r.outcome = result.outcome == JobOutcome::Success ? "success"
              : result.outcome == JobOutcome::Cancelled ? "cancelled"
                                                         : "failed";
  r.verdict = result.verdict;
  r.bytesWritten = result.bytesWritten;
  r.seconds = seconds;
  return r;
}

std::string HistoryRecordText(const HistoryRecord& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
  std::string text = r.time + "  " + r.model + " " + r.brand + " (boot " + std::to_string(r.bootVersion) +
                     ", " + std::to_string(r.capacity) + " bytes)  " + std::to_string(r.versionBefore) + " -> " +
                     (r.versionAfter ? std::to_string(*r.versionAfter) : "?") + "  " + r.fileName + " (" +
                     std::to_string(r.fileSize) + " bytes, sha256 " + r.fileSha256 + ")";
  if (!r.archiveUrl.empty()) text += " from " + r.archiveUrl;
  text += "  " + r.verdict + "  " + std::to_string(r.bytesWritten) + " bytes written in " + seconds;
  return text;
}

}  // namespace orvane
