// info and update: the connect sequence and the update job from a terminal,
// from a local file or online (version file, archive, unpacking).
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/job_runner.h"
#include "cli/net_check.h"
#include "core/util/terminal_text.h"
#include "core/update/archive_source.h"
#include "core/session/info_page.h"
#include "core/update/update_file.h"
#include "core/update/update_job.h"

namespace orvane::cli {

// Accepts only `--json`; any other argument is a usage error, even before a connection is tried.
// The record is built as an `ordered_json`, so both output forms list the keys in the order they
// are set here. The info page fields are added only when `m_bInfoValid` is set.
int CmdInfo(CliContext& ctx, const Args& args) {
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else
      return UsageError("info takes only --json");
  }
  CDeviceSession* s = ctx.Connect();
  if (!s) return kExitFailure;

  nlohmann::ordered_json j;
  j["boot_version"] = s->m_nBootVersion;
  j["capacity"] = s->m_nCapacity;
  j["brand"] = BrandText(*s);
  j["settings_generation"] = s->m_nSettingsGen;
  j["settings_format"] = s->m_nSettingsFormat;
  j["model"] = KeyText(DeviceKey(*s));
  j["info_valid"] = s->m_bInfoValid;
  j["device_version"] = s->m_nDeviceVersion;
  // A date no finished update can have written: the data is incomplete.
  j["data_incomplete"] = s->m_bDateImplausible;
  if (s->m_bInfoValid) {
    const InfoPage info(s->m_InfoPage);
    j["table_capacity"] = info.Capacity();
    j["reserved_start"] = info.ReservedStart();
    j["reserved_length"] = info.ReservedLength();
    j["area3_start"] = info.Area3Start();
    j["area3_length"] = info.Area3Length();
    j["area2_start"] = info.Area2Start();
    j["area2_length"] = info.Area2Length();
    j["area4_start"] = info.Area4Start();
    j["area4_length"] = info.Area4Length();
    j["area5_start"] = info.Area5Start();
    j["area5_length"] = info.Area5Length();
    j["end"] = info.End();
  }
  if (json) {
    // `error_handler_t::replace` puts U+FFFD in place of bytes that are not valid UTF-8 (the brand
    // text, for one), so `dump` does not throw on them. `JsonTerminalSafe` then keeps the dumped
    // text inert on the terminal.
    std::cout << JsonTerminalSafe(j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) << "\n";
    return kExitOk;
  }
  // The text form walks the same ordered keys. Strings go through `TerminalSafe`. Keys holding an
  // address or a length print as hex. Everything else prints as its JSON text: true/false for the
  // flags, decimal for plain numbers.
  for (const auto& [key, value] : j.items()) {
    if (value.is_string())
      std::cout << key << ": " << TerminalSafe(value.get<std::string>()) << "\n";
    else if (key.find("_start") != std::string::npos || key.find("_length") != std::string::npos ||
             key == "end" || key == "table_capacity") {
      char hex[16];
      // For example, a `table_capacity` of 4096 prints as 0x1000, while `capacity` matches none of
      // these key tests and prints in decimal.
      std::snprintf(hex, sizeof hex, "0x%X", value.get<uint32_t>());
      std::cout << key << ": " << hex << "\n";
    } else {
      std::cout << key << ": " << value.dump() << "\n";
    }
  }
  return kExitOk;
}

// Sorts the arguments. `--yes`/`-y` and `--online` are taken here, and any other single-dash
// option is refused. Everything else, including `--` options and a lone "-", is left for
// `ParseNetOptions`.
int CmdUpdate(CliContext& ctx, const Args& args) {
  bool yes = false, online = false;
  Args rest;
  for (const std::string& a : args) {
    if (a == "--yes" || a == "-y")
      yes = true;
    else if (a == "--online")
      online = true;
    else if (a.size() > 1 && a[0] == '-' && a[1] != '-')
      return UsageError("unknown option " + a);
    else
      rest.push_back(a);
  }
  NetOptions net;
  if (std::string e = ParseNetOptions(rest, false, net); !e.empty()) return UsageError(e);
  // The checks run in this order, so a FILE given together with `--online` is reported before the
  // count of FILEs is checked.
  if (online && !net.positional.empty()) return UsageError("update --online takes no FILE");
  if (!online && net.versionUrl) return UsageError("--version-url goes with --online");
  if (!online && net.positional.empty()) return UsageError("update needs a FILE or --online");
  if (net.positional.size() > 1) return UsageError("update takes one FILE");
  CDeviceSession* s = ctx.Connect();
  if (!s) return kExitFailure;
  std::cout << "device_version: " << s->m_nDeviceVersion << std::endl;
  // Only the title from its fourth character on is shown, as a line of its own.
  if (s->m_bDateImplausible) std::cout << TerminalSafe(std::string(kTitleDataIncomplete).substr(3)) << std::endl;

  // Declared out here so that it outlives the job that uses it as the download notifier for the
  // archive.
  ProgressLine downloadLine(true);
  CheckResult check;
  if (online) {
    // Fetches the version file before the job; any non-OK exit code from the check is returned
    // unchanged.
    if (int rc = RunCheck(ctx, net, check); rc != kExitOk) return rc;
  }
  TerminalJobOptions options;
  options.assumeYes = yes;
  // `RunTerminalJob` calls this lambda before starting the worker. Returning false ends the job as
  // cancelled.
  const JobResult result = RunTerminalJob(
      *s,
      [&](CUpdateJob& job, IUpdateJobObserver& observer) {
        if (!online) {
          job.m_strLocalFile = net.positional[0];
          return true;
        }
        // May ask whether to go on when the online version is not newer than the device's;
        // answering no returns false.
        return ConfigureOnlineJob(job, observer, check, s->ComparableVersion(), downloadLine);
      },
      options);
  // Every outcome other than Success, a cancelled job included, exits with `kExitFailure`.
  if (result.outcome != JobOutcome::Success) return kExitFailure;
  // Read the device again, as the window does after an update.
  if (s->RunConnectSequence()) std::cout << "device_version: " << s->m_nDeviceVersion << "\n";
  return kExitOk;
}

}  // namespace orvane::cli
