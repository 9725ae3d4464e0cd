// Unpacking update archives: a per-platform table of archivers tried in
// order (the built-in extractor on libarchive, then external programs found
// on PATH for archives it cannot read), the start of a program without a
// shell, and the search of the unpacked tree for the update file.
//
// Nothing is written outside the extraction folder by the built-in
// extractor: entry names must be relative without "..", every folder on the
// way is opened without following links, links may point only downwards, and
// the bytes and entries written are bounded. An external program's listing
// of the archive must pass the same name rules before it may extract, the
// tree it writes is watched against the same bounds while it runs, and what
// it leaves is checked the same way before anything in it is used.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/write_budget.h"

namespace orvane {

inline constexpr const char* kVerdictNoArchiver =
    "没有发现解压工具，不能解压（目前只支持“WinRar\\好压\\7zip”，请自解压再选定本地路径或安装WinRar再运行该程序！";
inline constexpr const char* kVerdictNoUpdateFile = "没有找到升级文件！";
inline constexpr const char* kPhaseTextUnpacking = "正在解压数据...";

enum class ArgumentForm {
  WinRar,   // x -o+ -y ARCHIVE *.* DEST/
  Extract,  // x ARCHIVE -aoa -y -oDEST
  BuiltIn,  // no program: the libarchive extractor
  Tar,      // bsdtar: -xf ARCHIVE -C DEST (Windows' own tar.exe)
};

struct ArchiverRow {
  ArchiverRow(std::string program_ = {}, ArgumentForm form_ = ArgumentForm::BuiltIn, std::string appPathsKey_ = {})
      : program(std::move(program_)), form(form_), appPathsKey(std::move(appPathsKey_)) {}

  // Linux: a name looked up on PATH, or a path with a "/". Windows: the
  // program's file name in the folder its App Paths key names, or a full path.
  std::string program;
  ArgumentForm form = ArgumentForm::BuiltIn;
  // Windows: the key under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths
  // whose "Path" value is the program's folder; empty: `program` is a full path.
  std::string appPathsKey;
};
using ArchiverTable = std::vector<ArchiverRow>;

// This platform's table. Linux: the built-in extractor, then unrar, 7zz and 7z
// for archives it cannot read. Windows: tar.exe, then WinRAR, HaoZip and
// 7-Zip found through their App Paths.
ArchiverTable PlatformArchivers();

// What a user can do here when no archiver could read an archive (the
// verdict's own text names Windows programs): what the built-in extractor
// reads, and which of this platform's archivers to install. Chinese, one line.
std::string NoArchiverAdvice();

// Bounds of one unpacking; an archive beyond them is refused. The bytes are
// also bounded by the free space of the extraction folder's file system.
struct ExtractLimits {
  uint64_t maxBytes = uint64_t(1) << 30;  // all files together (and the archive's download)
  uint32_t maxEntries = 20000;
  uint32_t maxDepth = 64;     // folder levels below the extraction folder
  FreeSpaceProbe freeSpace;   // null: asked of the system (tests give a figure)
};

// The name rule of every unpacking, built-in or external: false for a name
// that is absolute ("/x", "\x", "C:x") or has ".." as a part, "/" and "\"
// both counting as separators (an archive made for Windows means them so).
// An empty name or "." is the extraction folder itself.
bool IsSafeEntryName(std::string_view name);

// The program and arguments of one row, ready to run.
struct ArchiverCommand {
  size_t row = 0;
  std::string program;  // full path; empty for the built-in extractor
  std::vector<std::string> arguments;
  std::vector<std::string> listArguments;  // lists the archive's entries first
  std::string listProgram;                 // the program that lists; empty: `program`
  ArgumentForm form = ArgumentForm::BuiltIn;
  bool builtIn = false;
};

// The first usable row at or after `fromRow`: a program that is found and
// executable, or the built-in extractor. False when none is usable.
bool FindArchiver(const ArchiverTable& table, size_t fromRow, const std::string& destination,
                  const std::string& archive, ArchiverCommand& out);

// Runs `program` with `arguments` (no shell: the words go to the program as
// they are), stdin from /dev/null, output discarded, in a session of its own,
// and waits for its end. Each file it writes is bounded by `maxFileBytes`
// (0: unbounded). A raised `stop` ends the program. False when it could not
// be started.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int& exitCode,
                uint64_t maxFileBytes = 0, const std::atomic<bool>* stop = nullptr);

// The same with more to watch. Whatever the program leaves running in its
// session when it exits is ended too.
struct RunOptions {
  uint64_t maxFileBytes = 0;  // each file it writes; 0: unbounded
  const std::atomic<bool>* stop = nullptr;
  // Asked every kWatchIntervalMs while the program runs; false ends it.
  std::function<bool()> watch;
  // Receives the program's output (else discarded); beyond `maxOutput`
  // bytes the program is ended and `output` holds maxOutput + 1 bytes.
  std::string* output = nullptr;
  size_t maxOutput = 0;
};
inline constexpr int kWatchIntervalMs = 20;
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int& exitCode,
                const RunOptions& options);

enum class ExtractStatus {
  Done,
  Failed,   // unreadable, corrupt or not writable: another archiver may do better
  Refused,  // an entry breaks a rule or the limits: no archiver may unpack it
};

// The built-in extractor: unpacks a zip, 7z or rar archive into the existing
// folder `destination`. Failed or Refused with `error` otherwise; what was
// written by then stays for the caller to remove.
ExtractStatus ExtractArchive(const std::string& archive, const std::string& destination,
                             const ExtractLimits& limits, std::string& error,
                             const std::atomic<bool>* stop = nullptr);

// Checks a tree left by an external archiver: no link pointing upwards or
// out, no special files, no file with a link outside the tree, and within
// the limits. False with `error` otherwise.
bool CheckExtractedTree(const std::string& folder, const ExtractLimits& limits, std::string& error);

// Whether the archive's type is one the job unpacks: the path ends in "rar",
// "zip" or "7z", lower case only.
bool IsArchiveType(const std::string& archivePath);

struct UnpackResult {
  enum class Status { Found, NoArchiver, NoUpdateFile, Refused };
  Status status = Status::NoArchiver;
  std::string updateFile;  // with Found
  std::string archiver;    // the program (or "built-in") that unpacked it
  std::string detail;      // why nothing usable came out
};

// Unpacks `archive` into `destination` with the first usable row and looks
// for the update file; when a row cannot read the archive or leaves no update
// file, the extraction folder is emptied and the next usable row is tried.
// The folder is made afresh (a stale one is removed first). A refused archive
// (a name, a link or a bound) ends the search at once, whichever row saw it.
UnpackResult UnpackUpdateArchive(const ArchiverTable& table, const std::string& archive,
                                 const std::string& destination, const ExtractLimits& limits = {},
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace orvane
