// The archivers' rules and search, the same on every platform (the programs,
// the built-in extractor and the tree checks are in archivers_PLATFORM.cpp).
#include "core/update/archivers.h"

#include <cstring>

#include "core/update/archivers_internal.h"
#include "core/update/file_helpers.h"

namespace orvane {

namespace archivers_detail {

bool Raised(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Splits a relative path into its components, "." and empty ones dropped.
// False for an absolute path, a ".." anywhere, or nothing left.
bool SplitRelative(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  if (path.empty() || path[0] == '/') return false;
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t slash = path.find('/', pos);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string part = path.substr(pos, end - pos);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return !parts.empty();
}

// A link target that can only lead downwards from the link's own folder, so
// no chain of such links can reach outside the tree.
bool IsDownwardLink(const std::string& target) {
  std::vector<std::string> parts;
  return IsSafeEntryName(target) && SplitRelative(target, parts);
}

// The parts of a name with both separators, for the depth bound.
size_t NameDepth(std::string_view name) {
  size_t parts = 0;
  bool inPart = false;
  for (char c : name) {
    const bool sep = c == '/' || c == '\\';
    if (!sep && !inPart) ++parts;
    inPart = !sep;
  }
  return parts;
}

// The name rule with the limits' depth; false with `error` (the same texts
// for the built-in extractor and an external archiver's listing).
bool CheckEntryName(std::string_view name, const ExtractLimits& limits, std::string& error) {
  if (!IsSafeEntryName(name)) {
    error = "entry \"" + std::string(name) + "\" would leave the extraction folder";
    return false;
  }
  if (NameDepth(name) > limits.maxDepth) {
    error = "entry \"" + std::string(name) + "\" lies too deep";
    return false;
  }
  return true;
}

std::string TooLarge(uint64_t bound, bool bySpace) {
  return bySpace ? "the archive unpacks to more than the free space (" + std::to_string(bound) + " bytes)"
                 : "the archive unpacks to more than the allowed size (" + std::to_string(bound) + " bytes)";
}

// An external archiver's listing, held to the name rules before it may
// extract: 7-Zip's technical listing ("Key = value" lines, each entry's
// block starting with "Path = ") or unrar's bare one (a name a line). Every
// value is held to the name rule, not only the names, so that a name split
// over lines by some version's listing is checked in every piece. Adds up the
// sizes listed.
bool CheckListing(const std::string& listing, ArgumentForm form, const ExtractLimits& limits,
                  uint64_t& listedBytes, std::string& error) {
  listedBytes = 0;
  uint32_t entries = 0;
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('\n', pos);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::string_view key, value = line;
    if (form == ArgumentForm::Extract) {
      const size_t eq = line.find(" = ");
      bool isKey = eq != std::string_view::npos && eq > 0;
      for (size_t i = 0; isKey && i < eq; ++i)
        isKey = (line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= 'a' && line[i] <= 'z') || line[i] == ' ';
      if (isKey) {
        key = line.substr(0, eq);
        value = line.substr(eq + 3);
      }
    }
    const bool isName = form != ArgumentForm::Extract || key == "Path";
    if (isName) {
      if (++entries > limits.maxEntries) {
        error = "the archive has too many entries";
        return false;
      }
      if (!CheckEntryName(value, limits, error)) return false;
    } else if (!IsSafeEntryName(value)) {
      error = "entry \"" + std::string(value) + "\" would leave the extraction folder";
      return false;
    }
    if (key == "Size") {
      uint64_t n = 0;
      for (char c : value) {
        if (c < '0' || c > '9') break;
        n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + uint64_t(c - '0');
      }
      listedBytes = n > UINT64_MAX - listedBytes ? UINT64_MAX : listedBytes + n;
    }
  }
  return true;
}

}  // namespace archivers_detail

using namespace archivers_detail;

bool IsSafeEntryName(std::string_view name) {
  if (name.empty()) return true;
  if (name[0] == '/' || name[0] == '\\') return false;
  // "C:x" is absolute (or drive-relative) where the archive was made.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(pos, end - pos) == "..") return false;
    pos = end + 1;
  }
  return true;
}

namespace archivers_detail {

RowOutcome ListRow(const ArchiverCommand& command, ArgumentForm listForm, const ExtractLimits& limits, uint64_t bound,
                   bool bySpace, const std::atomic<bool>* stop, std::string& error) {
  std::string listing;
  int exitCode = 0;
  RunOptions list;
  list.stop = stop;
  list.output = &listing;
  list.maxOutput = kMaxListingBytes;
  const std::string& lister = command.listProgram.empty() ? command.program : command.listProgram;
  if (!RunAndWait(lister, command.listArguments, exitCode, list)) {
    error = "cannot start " + lister;
    return RowOutcome::Failed;
  }
  if (Raised(stop)) {
    error = "stopped";
    return RowOutcome::Failed;
  }
  if (listing.size() > kMaxListingBytes) {
    error = "the archive's listing is too long";
    return RowOutcome::Refused;
  }
  if (exitCode != 0) {
    error = "cannot list the archive (exit code " + std::to_string(exitCode) + ")";
    return RowOutcome::Failed;
  }
  uint64_t listed = 0;
  if (!CheckListing(listing, listForm, limits, listed, error)) return RowOutcome::Refused;
  if (listed > bound) {
    error = TooLarge(bound, bySpace);
    return RowOutcome::Refused;
  }
  return RowOutcome::Unpacked;
}

}  // namespace archivers_detail

bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int& exitCode,
                uint64_t maxFileBytes, const std::atomic<bool>* stop) {
  RunOptions options;
  options.maxFileBytes = maxFileBytes;
  options.stop = stop;
  return RunAndWait(program, arguments, exitCode, options);
}

bool IsArchiveType(const std::string& path) {
  auto endsWith = [&path](const char* tail) {
    const size_t n = std::strlen(tail);
    return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
  };
  return endsWith("rar") || endsWith("zip") || endsWith("7z");
}

UnpackResult UnpackUpdateArchive(const ArchiverTable& table, const std::string& archive,
                                 const std::string& destination, const ExtractLimits& limits,
                                 const std::atomic<bool>* stop) {
  UnpackResult result;
  ArchiverCommand command;
  if (!FindArchiver(table, 0, destination, archive, command)) return result;
  result.status = UnpackResult::Status::NoUpdateFile;
  for (;;) {
    // Whatever an earlier job or row left there is never searched.
    DeleteTree(destination);
    if (!MakeFreshFolder(destination, result.detail)) return result;
    std::string error;
    const std::string name = command.builtIn ? "built-in" : command.program;
    const RowOutcome outcome = RunRow(command, archive, destination, limits, stop, error);
    if (outcome == RowOutcome::Refused) {
      // No other archiver gets to unpack what one of them refused: the
      // outcome must not depend on what is installed.
      DeleteTree(destination);
      result.status = UnpackResult::Status::Refused;
      result.detail = name + ": " + error;
      return result;
    }
    if (outcome == RowOutcome::Unpacked) {
      std::string found;
      FindFiles(destination, IsUpdateFile, true, found);
      if (!found.empty()) {
        result.status = UnpackResult::Status::Found;
        result.updateFile = found;
        result.archiver = name;
        result.detail.clear();
        return result;
      }
      error = "no ." + std::string(kUpdateFileExtension) + " file in the archive";
    }
    result.detail = name + ": " + error;
    if (Raised(stop) || !FindArchiver(table, command.row + 1, destination, archive, command)) break;
  }
  DeleteTree(destination);
  return result;
}

}  // namespace orvane
