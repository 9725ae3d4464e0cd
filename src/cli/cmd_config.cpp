// config show / config set: the device's settings page from a terminal, with
// the checks and texts of the settings dialog.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "core/session/config_exchange.h"
#include "core/update/update_file.h"

namespace orvane::cli {

namespace {

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Casts each byte to unsigned char first, because std::tolower is undefined for negative values,
// which bytes above 0x7F in a plain char can be.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts only text that from_chars consumes entirely: "-5" parses, while "5x", "+5", " 5", an
// empty string and a value outside int's range all return false.
bool ParseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

// Case-insensitive, so "ON" and "Yes" count as on; on any other word `on` is left untouched and
// false is returned.
bool ParseSwitch(const std::string& text, bool& on) {
  const std::string t = Lower(text);
  if (t == "on" || t == "1" || t == "yes") on = true;
  else if (t == "off" || t == "0" || t == "no") on = false;
  else return false;
  return true;
}

// Prints one "name: value" line per field, passing the record's settings generation to each
// accessor; the band counts, option level, radar link and marker are printed only from generation
// 3 on.
void PrintSettings(const DeviceRecords& r) {
  const DeviceSettings& s = r.m_Settings;
  const int gen = r.m_nSettingsGen;
  std::cout << "generation: " << gen << "\n"
            << "format_number: " << r.m_nSettingsFormat << "\n";
  char checksum[32];
  std::snprintf(checksum, sizeof checksum, "0x%08X", s.Checksum());
  std::cout << "checksum: " << checksum << "\n"
            << "model: \"" << KeyText(s.ModelWord(gen)) << "\"\n"
            << "program_version: " << s.ProgramVersion(gen) << "\n";
  char flags[8];
  std::snprintf(flags, sizeof flags, "0x%02X", s.Flags(gen));
  std::cout << "flags: " << flags << "\n"
            << "clock12: " << OnOff(s.Clock12(gen)) << "\n"
            << "show_number: " << OnOff(s.ShowNumber(gen)) << "\n";
  if (gen >= 3) std::cout << "show_number_offered: " << OnOff(s.Flags(gen) & kFlagNumberOffered) << "\n";
  std::cout << "timezone: " << int(s.TimeZone(gen)) << "\n"
            << "bright_start: " << int(s.BrightStart(gen)) << "\n"
            << "bright_end: " << int(s.BrightEnd(gen)) << "\n";
  if (gen >= 3) {
    const auto raw = s.RawBandCounts();
    std::cout << "band_counts: X=" << int(raw[0]) << " Ku=" << int(raw[1]) << " K=" << int(raw[2])
              << " Ka=" << int(raw[3]) << " laser=" << int(raw[4]) << "\n"
              << "option_level: " << int(s.OptionLevel()) << "\n"
              << "radar_link: " << int(s.RadarLink()) << "\n";
    char marker[16];
    std::snprintf(marker, sizeof marker, "0x%08X", s.Marker());
    std::cout << "marker: " << marker << "\n";
  }
  // The bands as the settings dialog shows them.
  const CConfigModel model(ConfigInputOf(r), s);
  std::cout << "layout: " << (model.Layout() == BandLayout::PerBand ? "per-band" : "five-group") << "\n";
  const auto ranges = DescribeBands(s, gen);
  for (const ConfigBand& b : model.Bands()) {
    std::cout << "band." << b.key << ": " << OnOff(b.checked) << "  " << b.label;
    // Generation 3 stores its ranges: show them even when the label leaves them out.
    const size_t index = size_t(b.id - kFirstBandId);
    if (model.Layout() == BandLayout::PerBand && gen >= 3 && index < ranges.size())
      std::cout << "  range=" << ranges[index].range.lowMHz << "~" << ranges[index].range.highMHz << "MHz";
    if (!b.storable) std::cout << "  (not stored: the record has fewer sub-bands)";
    std::cout << "\n";
  }
}

// `config set` as the settings dialog: the changes are the user's entries
// in the dialog's model, and OK's checks decide.
class CCliConfigUser final : public IConfigUser {
 public:
  // Keeps a reference to `changes`, so the vector must outlive this object; CmdConfig's local
  // vector does.
  CCliConfigUser(const std::vector<std::pair<std::string, std::string>>& changes, bool yes)
      : m_changes(changes), m_yes(yes) {}

  int ExitCode() const { return m_rc; }

  // Failure prints the text and yields kExitFailure, which becomes the command's exit code.
  void ShowRefusal(const std::string& text) override { m_rc = Failure(text); }

  // Without --yes no confirmation can be given on a terminal, so the exchange is refused and the
  // exit code becomes a failure.
  bool ConfirmDefaults(const std::string&, const std::string& text) override {
    if (m_yes) return true;
    m_rc = Failure(text + " (confirm with --yes)");
    return false;
  }

  // Applies each NAME=VALUE in order to the model's entries, so a later change to the same setting
  // overrides an earlier one; any bad change stops at once through Refuse, which returns 2, and 1
  // is returned only when Store accepts all entries.
  int EditSettings(const ConfigInput& input, DeviceSettings& working) override {
    const CConfigModel model(input, working);
    ConfigEntries entries = model.Entries();
    // Indexed like `field` below: 0 time zone, 1 start, 2 end; left empty when that setting was
    // not given.
    std::string given[3];  // NAME=VALUE of the time zone, start and end, for the refusal
    for (const auto& [name, value] : m_changes) {
      const std::string what = name + "=" + value;
      if (name == "timezone" || name == "bright_start" || name == "bright_end") {
        const int field = name == "timezone" ? 0 : name == "bright_start" ? 1 : 2;
        const ConfigNumber& shown = field == 0 ? model.TimeZone() : field == 1 ? model.BrightStart() : model.BrightEnd();
        // A setting the model does not show for this device is refused instead of being written
        // blind.
        if (!shown.shown) return Refuse(Failure(name + ": this device has no such setting"));
        int v = 0;
        if (!ParseInt(value, v)) return Refuse(UsageError("a whole number is needed (" + what + ")"));
        (field == 0 ? entries.timeZone : field == 1 ? entries.brightStart : entries.brightEnd) = v;
        given[field] = what;
      } else if (name == "clock12" || name == "show_number") {
        bool on = false;
        if (!ParseSwitch(value, on)) return Refuse(UsageError(name + " must be on or off"));
        const bool clock = name == "clock12";
        if (!(clock ? model.Clock12() : model.ShowNumber()).shown)
          return Refuse(Failure(name + ": this device does not offer it"));
        (clock ? entries.clock12 : entries.showNumber) = on;
      } else if (name.rfind("band.", 0) == 0) {
        bool on = false;
        if (!ParseSwitch(value, on)) return Refuse(UsageError(name + " must be on or off"));
        const std::string key = name.substr(5);
        const auto& bands = model.Bands();
        size_t index = bands.size();
        for (size_t b = 0; b < bands.size(); ++b)
          if (Lower(bands[b].key) == key) index = b;
        if (index == bands.size()) {
          uint32_t n = 0;
          if (ParseNumber(key, n) && n < bands.size()) index = n;
        }
        if (index == bands.size())
          return Refuse(UsageError("no band " + key + " on this device (see config show)"));
        // A band beyond the record's sub-bands cannot be kept by the device, so setting it is
        // refused rather than silently dropped.
        if (!bands[index].storable)
          return Refuse(Failure(name + ": this device does not store it"));
        entries.bands[index] = on;
      } else {
        return Refuse(UsageError("unknown setting " + name +
                                 " (timezone, bright_start, bright_end, clock12, show_number, band.NAME)"));
      }
    }
    // Store returns an empty string when it accepts the entries; otherwise its refusal text is
    // matched against the time zone and start texts, and any other text is attributed to the end
    // brightness.
    if (const std::string refusal = model.Store(entries, working); !refusal.empty()) {
      const int field = refusal == kTextTimeZoneError ? 0 : refusal == kTextBrightStartError ? 1 : 2;
      // Not given: a value the device holds, which the dialog refuses as well.
      if (given[field].empty()) return Refuse(Failure(refusal + " (the value the device holds)"));
      return Refuse(UsageError(refusal + " (" + given[field] + ")"));
    }
    return 1;
  }

  // The exit code follows the write: the message goes to stderr with kExitFailure on failure, and
  // to stdout with kExitOk on success.
  void ShowWriteResult(const ConfigWriteResult& result) override {
    if (!result.ok) {
      m_rc = Failure(result.message);
      return;
    }
    std::cout << result.message << "\n";
    m_rc = kExitOk;
  }

 private:
  // Keeps the exit code already produced by UsageError or Failure and gives the exchange 2, the
  // refusal result of EditSettings.
  int Refuse(int rc) {
    m_rc = rc;
    return 2;
  }

  const std::vector<std::pair<std::string, std::string>>& m_changes;
  bool m_yes;
  // Stays kExitFailure unless a successful write result arrives, so an exchange that ends without
  // one fails.
  int m_rc = kExitFailure;
};

}  // namespace

// "show" prints the connected device's settings; "set" collects NAME=VALUE pairs and runs them
// through the dialog's exchange, with this adapter supplying the user's answers.
int CmdConfig(CliContext& ctx, const Args& args) {
  if (args.empty()) return UsageError("config needs show or set");
  const std::string sub = args[0];
  if (sub == "show") {
    if (args.size() != 1) return UsageError("config show takes no arguments");
    const CDeviceSession* session = ctx.Connect();
    if (!session) return kExitFailure;
    // A generation of zero or below means the settings page is not set up; the generation is still
    // printed before the failure.
    if (session->m_nSettingsGen <= 0) {
      std::cout << "generation: " << session->m_nSettingsGen << "\n";
      return Failure(kTextNotInitialised);
    }
    PrintSettings(*session);
    return kExitOk;
  }
  if (sub != "set") return UsageError("config needs show or set");

  bool yes = false;
  std::vector<std::pair<std::string, std::string>> changes;
  // --yes may stand anywhere among the pairs; only the NAME is lowercased, and "a=b=c" splits at
  // the first '=' into "a" and "b=c", while "=x" and "x" are rejected.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--yes") {
      yes = true;
      continue;
    }
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) return UsageError("config set needs NAME=VALUE, got " + args[i]);
    changes.emplace_back(Lower(args[i].substr(0, eq)), args[i].substr(eq + 1));
  }
  if (changes.empty()) return UsageError("config set needs at least one NAME=VALUE");

  CDeviceSession* session = ctx.Connect();
  if (!session) return kExitFailure;
  CCliConfigUser user(changes, yes);
  // RunConfigExchange calls back into `user` (EditSettings, ConfirmDefaults, ShowRefusal,
  // ShowWriteResult), and those calls set the exit code returned below.
  RunConfigExchange(*session, user);
  return user.ExitCode();
}

}  // namespace orvane::cli
