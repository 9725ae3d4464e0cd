// Tools for people who make and check update files: inspect and pack.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <new>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "core/util/terminal_text.h"
#include "core/brands.h"
#include "core/update/file_helpers.h"
#include "core/update/update_file.h"
#include "core/update/update_job.h"
#include "core/update/update_writer.h"
#include "core/util/gbk.h"

namespace orvane::cli {

namespace {

using nlohmann::ordered_json;

// Every value other than the two directory kinds, kDirectoryNone included, prints as "none".
const char* KindName(int32_t kind) {
  switch (kind) {
    case kDirectoryHeaded: return "headed";
    case kDirectoryPlain: return "plain";
    default: return "none";
  }
}

// A file pack takes in whole: only a regular file (a fifo or a device would
// hold the command or never end) of a size an update file can hold, read
// into memory only after every input's size was checked.
struct PackInput {
  std::string path;
  // The buffer in `contents` that the file's bytes go into.
  std::vector<uint8_t>* into = nullptr;
  // Owned here; ReadPackInputs closes it on every return path.
  std::FILE* file = nullptr;
  // Measured when the file is opened; ReadPackInput checks it again before reading.
  uint64_t size = 0;
};

// OpenRegularFile gives a descriptor, or a negative value with `error` possibly set; when fdopen
// fails, the descriptor is closed here because no FILE took it over.
bool OpenPackInput(PackInput& in, std::string& error) {
  const int fd = OpenRegularFile(in.path, &error);
  in.file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!in.file) {
    if (fd >= 0) ::close(fd);
    if (error.empty()) error = "cannot open " + in.path;
    return false;
  }
  in.size = FileUpdateSource(in.file).Size();
  return true;
}

// Allocates the full size first and turns bad_alloc into a message; a file whose size changed
// since it was opened, or a short read, fails as "cannot read".
bool ReadPackInput(PackInput& in, std::string& error) {
  try {
    in.into->resize(size_t(in.size));
  } catch (const std::bad_alloc&) {
    error = in.path + " is too large to pack on this machine (" + std::to_string(in.size) +
            " bytes do not fit in memory)";
    return false;
  }
  FileUpdateSource src(in.file);
  if (src.Size() != in.size || !src.ReadAt(0, in.into->data(), in.into->size())) {
    error = "cannot read " + in.path;
    return false;
  }
  return true;
}

// "--name value" or "--name=value"; advances i past what it took.
bool TakeOption(const Args& args, size_t& i, const std::string& name, std::string& value) {
  // "--name" as the last argument matches nothing, so the caller goes on to its other branches (in
  // inspect and pack these reject it as unknown or unexpected); "--name=" yields an empty value.
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
  }
  if (a.rfind(name + "=", 0) == 0) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

// Everything inspect reports about one file.
struct Inspection {
  uint64_t size = 0;
  TrailerRead trailer;
  std::optional<DeviceDirectory> directory;
  // True when a directory read was attempted, which lets output tell "unreadable" apart from
  // "none".
  bool directoryRead = false;
  std::optional<uint32_t> deviceKey;
  // Index into directory->entries of the block chosen for deviceKey.
  std::optional<size_t> selected;
  // ReadUpdateHeader's result: 0 when the header is accepted, -1 until it has run.
  int result = -1;
  UpdateFileHeader resolved;
  UpdateFileChoice choice;
  std::string verdict;  // what an update with this file would end with; empty: it goes on to the device
  std::string reason;   // why
};

// Decodes the trailer, then the device directory, then runs the same header reader an update uses;
// when that fails, reason holds the first matching cause, checked in order: no trailer, old
// version, a section past the end, bad directory, and finally the device block.
Inspection Inspect(UpdateSource& src, std::optional<uint32_t> deviceKey) {
  Inspection in;
  in.size = src.Size();
  in.deviceKey = deviceKey;
  in.trailer = ReadTrailer(src);
  const UpdateFileHeader& h = in.trailer.header;
  // The directory lives in section 1, so it is read only when a trailer was recognised and section
  // 1 is not empty.
  if (in.trailer.form != TrailerForm::None && h.Section1Length != 0) {
    in.directoryRead = true;
    in.directory = ReadDeviceDirectory(src, h.Section1Offset);
    if (in.directory && deviceKey) in.selected = SelectDirectoryEntry(*in.directory, *deviceKey);
  }

  // The verdict is the reader's own, for a generation-3 device with this key.
  DeviceRecords device;
  // A made-up generation-3 device whose model word is the --device-key value, so ReadUpdateHeader
  // selects that device's block as it would for a real device.
  device.m_nSettingsGen = 3;
  device.m_Settings.SetWord(settings_gen3::kModelWord, deviceKey.value_or(0));
  in.result = ReadUpdateHeader(src, device, in.resolved, in.choice);
  // Only the three verdicts below get a reason; any other verdict from FileVerdict leaves reason
  // empty.
  if (in.result == 0) {
    // Then the job's own checks of the file, before it plans anything.
    in.verdict = FileVerdict(in.resolved);
    if (in.verdict == kVerdictWrongBrand)
      in.reason = "the brand differs from this build's brand";
    else if (in.verdict == kVerdictNoData)
      in.reason = h.Section1Length != 0 ? "no section has data and the directory has no block for this device"
                                        : "no section has data";
    else if (in.verdict == kVerdictTooLarge)
      in.reason = "the sections together pass 4 GiB";
    return in;
  }
  // E.g. a result of 3 gives kVerdictFormat followed by "3".
  in.verdict = std::string(kVerdictFormat) + std::to_string(in.result);
  if (in.trailer.form == TrailerForm::None) {
    in.reason = "no trailer form matches (size field or checksum wrong, or the file is too short)";
  } else if (h.Version < kMinUpdateVersion) {
    in.reason = "version " + std::to_string(h.Version) + " is below " + std::to_string(kMinUpdateVersion);
  } else {
    for (size_t i = 0; i < kUpdateSections && in.reason.empty(); ++i)
      if (h.SectionLength(i) != 0 && uint64_t(h.SectionOffset(i)) + h.SectionLength(i) > in.size)
        in.reason = "section " + std::to_string(i) + " runs past the end of the file";
    if (in.reason.empty() && in.directoryRead && !in.directory)
      in.reason = "the device directory's entries run past the end of the file or exceed " +
                  std::to_string(kMaxDirectoryEntries);
    // None of the other causes applied, so what remains is the device block ReadUpdateHeader
    // selected.
    if (in.reason.empty()) in.reason = "the selected device block runs past the end of the file";
  }
  return in;
}

std::string BrandText(const UpdateFileHeader& h) {
  return GbkToUtf8(ZeroTerminated({reinterpret_cast<const char*>(h.Brand.data()), h.Brand.size()}));
}

// ordered_json keeps keys in insertion order, so the JSON lists fields in the order PrintText
// does; verdict and reason appear only when the file is not usable, and a file with no trailer
// stops after them.
ordered_json ToJson(const Inspection& in) {
  const UpdateFileHeader& h = in.trailer.header;
  ordered_json j;
  j["size"] = in.size;
  j["trailer_form"] = int(in.trailer.form);
  j["usable"] = in.verdict.empty();
  if (!in.verdict.empty()) {
    j["verdict"] = in.verdict;
    j["reason"] = in.reason;
  }
  if (in.trailer.form == TrailerForm::None) return j;
  j["version"] = h.Version;
  j["brand"] = BrandText(h);
  ordered_json sections = ordered_json::array();
  for (size_t i = 0; i < kUpdateSections; ++i)
    sections.push_back({{"section", i}, {"offset", h.SectionOffset(i)}, {"length", h.SectionLength(i)}});
  j["sections"] = sections;
  ordered_json dir;
  dir["kind"] = in.directory ? KindName(in.directory->kind) : (in.directoryRead ? "unreadable" : "none");
  dir["kind_value"] = in.directory ? in.directory->kind : 0;
  ordered_json entries = ordered_json::array();
  if (in.directory)
    for (const DirectoryEntry& e : in.directory->entries)
      entries.push_back({{"key", KeyText(e.Key)},
                         {"key_value", e.Key},
                         {"offset", e.Offset},
                         {"length", e.Length},
                         {"reserved_size", e.ReservedSize}});
  dir["entries"] = entries;
  j["directory"] = dir;
  if (in.deviceKey) {
    ordered_json sel;
    sel["device_key"] = KeyText(*in.deviceKey);
    if (in.selected && in.directory) {
      const DirectoryEntry& e = in.directory->entries[*in.selected];
      sel["entry"] = *in.selected;
      // The entry's offset is relative to section 1: e.g. Section1Offset 0x1000 and entry offset
      // 0x200 give 0x1200 in the file.
      sel["offset"] = uint64_t(h.Section1Offset) + e.Offset;
      sel["length"] = e.Length;
      sel["reserved_size"] = e.ReservedSize;
    } else {
      // A key was given but no entry was selected: null rather than a missing field.
      sel["entry"] = nullptr;
    }
    j["device_block"] = sel;
  }
  return j;
}

void PrintText(const Inspection& in) {
  const UpdateFileHeader& h = in.trailer.header;
  std::cout << "size: " << in.size << "\n";
  if (in.trailer.form == TrailerForm::None) {
    std::cout << "trailer_form: none\n";
  } else {
    std::cout << "trailer_form: " << int(in.trailer.form) << "\n"
              << "version: " << h.Version << "\n"
              << "brand: " << TerminalSafe(BrandText(h)) << "\n";
    for (size_t i = 0; i < kUpdateSections; ++i)
      std::cout << "section" << i << ": offset=" << h.SectionOffset(i) << " length=" << h.SectionLength(i)
                << "\n";
    if (in.directory) {
      std::cout << "directory: " << KindName(in.directory->kind) << " (" << in.directory->kind << ")\n"
                << "directory_entries: " << in.directory->entries.size() << "\n";
      for (size_t i = 0; i < in.directory->entries.size(); ++i) {
        const DirectoryEntry& e = in.directory->entries[i];
        std::cout << "entry" << i << ": key=\"" << KeyText(e.Key) << "\" offset=" << e.Offset
                  << " length=" << e.Length << " reserved_size=" << e.ReservedSize << "\n";
      }
    } else {
      std::cout << "directory: " << (in.directoryRead ? "unreadable" : "none (0)") << "\n";
    }
    if (in.deviceKey) {
      std::cout << "device_key: \"" << KeyText(*in.deviceKey) << "\"\n";
      if (in.selected && in.directory) {
        const DirectoryEntry& e = in.directory->entries[*in.selected];
        std::cout << "device_block: entry=" << *in.selected
                  << " offset=" << uint64_t(h.Section1Offset) + e.Offset << " length=" << e.Length
                  << " reserved_size=" << e.ReservedSize << "\n";
      } else {
        std::cout << "device_block: none\n";
      }
    }
  }
  if (in.verdict.empty())
    std::cout << "usable: yes\n";
  else
    std::cout << "usable: no\nverdict: " << in.verdict << "\nreason: " << in.reason << "\n";
}

}  // namespace

// Takes one FILE, --json and --device-key, in any order; exits kExitOk only when the file would go
// on to the device, and kExitFailure when it would not.
int CmdInspect(CliContext&, const Args& args) {
  std::string path;
  std::optional<uint32_t> key;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--json") {
      json = true;
    } else if (TakeOption(args, i, "--device-key", value)) {
      key = ParseKey(value);
      if (!key) return UsageError("--device-key needs 1 to 4 characters or a 0x-prefixed number");
    } else if (args[i].rfind("--", 0) == 0) {
      return UsageError("inspect: unknown option " + args[i]);
    } else if (path.empty()) {
      path = args[i];
    } else {
      return UsageError("inspect takes one FILE");
    }
  }
  if (path.empty()) return UsageError("inspect needs a FILE");
  // A fifo or a device would hold the command in open(): regular files only.
  std::string error;
  const int fd = OpenRegularFile(path, &error);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) ::close(fd);
    return Failure(error.empty() ? "cannot open " + path : error);
  }
  FileUpdateSource src(f);
  const Inspection in = Inspect(src, key);
  // Inspect has already read all it needs, so the file is closed before anything is printed.
  std::fclose(f);
  if (json)
    std::cout << JsonTerminalSafe(ToJson(in).dump(2, ' ', false, ordered_json::error_handler_t::replace)) << "\n";
  else
    PrintText(in);
  return in.verdict.empty() ? kExitOk : kExitFailure;
}

namespace {

// Opens every input and checks the sizes together before any is read.
int ReadPackInputs(UpdateFileContents& contents, std::vector<PackInput>& inputs,
                   const std::vector<std::string>& blockFiles) {
  // blockFiles[i] and contents.blocks[i] were pushed together in CmdPack, so the i-th file fills
  // the i-th block; these come after the section inputs already in `inputs`.
  for (size_t i = 0; i < blockFiles.size(); ++i) inputs.push_back({blockFiles[i], &contents.blocks[i].data});
  // Closes every opened file whichever return is taken, the successful one included, since all
  // reading is done by then.
  struct Closer {
    std::vector<PackInput>& inputs;
    ~Closer() {
      for (PackInput& in : inputs)
        if (in.file) std::fclose(in.file);
    }
  } closer{inputs};
  std::string error;
  uint64_t total = 0;
  for (PackInput& in : inputs) {
    if (!OpenPackInput(in, error)) return Failure(error);
    if (in.size > kMaxUpdateFileSize) return Failure(in.path + " is too large (" + std::to_string(in.size) +
                                                     " bytes; an update file holds at most " +
                                                     std::to_string(kMaxUpdateFileSize) + ")");
    // Each size is at most kMaxUpdateFileSize here, so the 64-bit total cannot overflow.
    total += in.size;
  }
  // Inputs that each fit can still fail together: two inputs of 60% of the limit each pass one by
  // one but not in sum.
  if (total > kMaxUpdateFileSize)
    return Failure("the inputs are too large together (" + std::to_string(total) +
                   " bytes; an update file holds at most " + std::to_string(kMaxUpdateFileSize) + ")");
  // Memory is allocated only now, once every size has passed, so an oversized set of inputs is
  // refused before anything large is read.
  for (PackInput& in : inputs)
    if (!ReadPackInput(in, error)) return Failure(error);
  return kExitOk;
}

}  // namespace

// Collects the header fields, sections and directory blocks from the options, checks that they fit
// together, reads every input, builds the file in memory and only then writes -o.
int CmdPack(CliContext&, const Args& args) {
  UpdateFileContents contents;
  std::string out;
  std::string error;
  bool brandGiven = false;
  std::vector<PackInput> inputs;
  std::vector<std::string> blockFiles;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string v;
    if (TakeOption(args, i, "-o", v) || TakeOption(args, i, "--output", v)) {
      out = v;
    } else if (TakeOption(args, i, "--form", v)) {
      if (v == "520") contents.form = TrailerForm::Form520;
      else if (v == "320") contents.form = TrailerForm::Form320;
      else if (v == "304") contents.form = TrailerForm::Form304;
      else return UsageError("--form must be 520, 320 or 304");
    } else if (TakeOption(args, i, "--version", v)) {
      if (!ParseNumber(v, contents.version)) return UsageError("--version needs a number");
    } else if (TakeOption(args, i, "--brand", v)) {
      const auto gbk = Utf8ToGbk(v);
      if (!gbk) return UsageError("--brand: the text cannot be written in GBK");
      contents.brand.assign(gbk->begin(), gbk->end());
      brandGiven = true;
    } else if (TakeOption(args, i, "--brand-id", v)) {
      uint32_t id = 0;
      // BrandById answers kUnbranded for an id that is not in the table, so such an id is refused.
      if (!ParseNumber(v, id) || brands::BrandById(int(id)) == brands::kUnbranded)
        return UsageError("--brand-id must name a brand of the brand table");
      const std::string_view b = brands::BrandById(int(id));
      contents.brand.assign(b.begin(), b.end());
      brandGiven = true;
    } else if (TakeOption(args, i, "--section", v)) {
      const size_t eq = v.find('=');
      uint32_t n = 0;
      // N must lie below kUpdateSections; N=FILE is split at the first '='.
      if (eq == std::string::npos || !ParseNumber(v.substr(0, eq), n) || n >= kUpdateSections)
        return UsageError("--section needs N=FILE with N from 0 to 5");
      inputs.push_back({v.substr(eq + 1), &contents.sections[n]});
    } else if (TakeOption(args, i, "--directory", v)) {
      if (v == "headed") contents.directoryKind = kDirectoryHeaded;
      else if (v == "plain") contents.directoryKind = kDirectoryPlain;
      else return UsageError("--directory must be headed or plain");
    } else if (TakeOption(args, i, "--entry", v)) {
      // KEY=FILE[,RESERVED]
      const size_t eq = v.find('=');
      if (eq == std::string::npos) return UsageError("--entry needs KEY=FILE[,RESERVED]");
      DirectoryBlock b;
      const auto key = ParseKey(v.substr(0, eq));
      if (!key) return UsageError("--entry: KEY needs 1 to 4 characters or a 0x-prefixed number");
      b.key = *key;
      std::string file = v.substr(eq + 1);
      // Splits at the last comma, so "KEY=dir,a/f.bin,4096" gives the file "dir,a/f.bin" and
      // RESERVED 4096.
      const size_t comma = file.rfind(',');
      if (comma != std::string::npos) {
        if (!ParseNumber(file.substr(comma + 1), b.reservedSize))
          return UsageError("--entry: RESERVED must be a number");
        file.resize(comma);
      }
      blockFiles.push_back(file);
      contents.blocks.push_back(std::move(b));
    } else {
      return UsageError("pack: unexpected argument " + args[i]);
    }
  }
  if (out.empty()) return UsageError("pack needs -o FILE");
  // Without --brand or --brand-id the build's brand is used; an unbranded build leaves the brand
  // as it is.
  if (!brandGiven) {
    if (!brands::IsUnbrandedBuild()) contents.brand.assign(brands::kBuildBrand.begin(), brands::kBuildBrand.end());
  }
  if (!contents.blocks.empty() && contents.directoryKind == kDirectoryNone)
    return UsageError("--entry needs --directory headed or plain");
  // With a directory, section 1 holds the directory, so a file given for section 1 as well is
  // refused.
  if (contents.directoryKind != kDirectoryNone && !contents.sections[1].empty())
    return UsageError("--section 1 and --directory exclude each other");
  if (const int rc = ReadPackInputs(contents, inputs, blockFiles); rc != kExitOk) return rc;
  std::optional<std::vector<uint8_t>> file;
  // A build too large for memory throws bad_alloc; a nullopt result means the contents break a
  // rule of the format, and `error` says which.
  try {
    file = BuildUpdateFile(contents, &error);
  } catch (const std::bad_alloc&) {
    return Failure("the update file is too large to pack on this machine (it does not fit in memory)");
  }
  if (!file) return UsageError(error);
  // Written only after the file was built whole, so a failed build leaves any existing output
  // untouched; checking the stream after close also catches a failed flush.
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
  o.close();
  if (!o) return Failure("cannot write " + out);
  std::cout << "wrote " << out << " (" << file->size() << " bytes, trailer " << int(contents.form) << ")\n";
  return kExitOk;
}

}  // namespace orvane::cli
