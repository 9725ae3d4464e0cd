#include "core/history/update_history.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/history/history_file.h"
#include "core/session/device_session.h"
#include "core/update/update_file.h"
#include "core/update/update_job.h"
#include "core/util/gbk.h"

namespace orvane {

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
  return AppendHistoryLine(path, HistoryRecordToJson(record), error);
}

HistoryRead ReadHistory(const std::string& path) {
  HistoryRead out;
  if (path.empty()) return out;
  std::string data;
  // What was read before an error still counts (its lines are parsed).
  ReadHistoryFile(path, data, out.error);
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
