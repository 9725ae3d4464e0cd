// The Linux archivers: the built-in extractor on libarchive, unrar, 7zz and
// 7z found on PATH, programs started with fork and exec in a session of
// their own, and the tree checks on descriptors.
#include "core/update/archivers.h"
#include "core/update/archivers_internal.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "core/update/file_helpers.h"

namespace orvane {

using namespace archivers_detail;

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t kReadBlock = 1 << 20;

// Closes a descriptor at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

uint64_t FreeSpace(const ExtractLimits& limits, int fd) {
  return limits.freeSpace ? limits.freeSpace(fd) : FreeSpaceOf(fd);
}

std::string ResolveProgram(const std::string& name) {
  auto usable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return usable(name) ? name : std::string();
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t colon = path.find(':', pos);
    const std::string dir = path.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    // An empty entry would mean the working directory: never looked in.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (usable(candidate)) return candidate;
    }
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  return std::string();
}

// The folder that holds the last of `parts`, reached from `root` one level at
// a time without following links; missing folders are made when `create`.
// `inTheWay`: a link or a file stands where a folder must be.
int OpenParent(int root, const std::vector<std::string>& parts, bool create, std::string& error,
               bool& inTheWay) {
  inTheWay = false;
  int fd = ::dup(root);
  if (fd < 0) {
    error = SystemError("dup");
    return -1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (create && ::mkdirat(fd, parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
      error = SystemError("cannot create folder " + parts[i]);
      ::close(fd);
      return -1;
    }
    const int next = ::openat(fd, parts[i].c_str(), kOpenFolder);
    ::close(fd);
    if (next < 0) {
      inTheWay = errno == ENOTDIR || errno == ELOOP;
      error = inTheWay ? "an entry passes through \"" + parts[i] + "\", which is not a folder"
                       : SystemError("cannot open folder " + parts[i]);
      return -1;
    }
    fd = next;
  }
  return fd;
}

struct ReadArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string BudgetRefusal(const WriteBudget& budget) {
  return TooLarge(budget.Bound(), budget.LastRefusal() == WriteBudget::Refusal::Space);
}

// Writes the current entry's data to `fd`; takes the bytes from `budget`.
bool CopyData(archive* a, int fd, WriteBudget& budget, bool& refused, std::string& error,
              const std::atomic<bool>* stop) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int64_t end = 0;
  for (;;) {
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // libarchive reports a failed CRC as a warning: data that does not match
    // its checksum is never taken as an update file.
    if (r != ARCHIVE_OK) {
      error = std::string("corrupt archive: ") + (archive_error_string(a) ? archive_error_string(a) : "read error");
      return false;
    }
    if (Raised(stop)) {
      error = "stopped";
      return false;
    }
    if (offset < 0) {
      error = "corrupt archive: a block before the start of its file";
      return false;
    }
    // A block far out would make a sparse file larger than the bound.
    if (uint64_t(offset) + size > budget.Limit()) {
      error = TooLarge(budget.Limit(), false);
      refused = true;
      return false;
    }
    if (!budget.Take(size)) {
      error = BudgetRefusal(budget);
      refused = true;
      return false;
    }
    const char* p = static_cast<const char*>(block);
    size_t left = size;
    off_t at = offset;
    while (left > 0) {
      const ssize_t n = ::pwrite(fd, p, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = SystemError("cannot write");
        return false;
      }
      p += n;
      at += n;
      left -= size_t(n);
    }
    end = std::max<int64_t>(end, offset + int64_t(size));
  }
  // A sparse tail has no block of its own.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size < end && ::ftruncate(fd, end) != 0) {
    error = SystemError("cannot write");
    return false;
  }
  return true;
}

// Unpacks the current entry below `root`. `refused` tells a broken rule or
// bound from a failure to read or write.
bool ExtractEntry(archive* a, archive_entry* entry, int root, const ExtractLimits& limits, WriteBudget& budget,
                  bool& refused, std::string& error, const std::atomic<bool>* stop) {
  const char* rawName = archive_entry_pathname(entry);
  const std::string name = rawName ? rawName : "";
  refused = true;
  if (!CheckEntryName(name, limits, error)) return false;
  std::vector<std::string> parts;
  if (!SplitRelative(name, parts)) {
    refused = false;
    return archive_read_data_skip(a) >= ARCHIVE_WARN;  // the folder itself
  }
  const char* hardlink = archive_entry_hardlink(entry);
  const mode_t type = archive_entry_filetype(entry);
  if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    error = "entry \"" + name + "\" is not a file, folder or link";
    return false;
  }
  std::vector<std::string> targetParts;
  if (hardlink && !(IsSafeEntryName(hardlink) && SplitRelative(hardlink, targetParts))) {
    error = "link \"" + name + "\" points out of the extraction folder";
    return false;
  }
  const char* symlink = type == AE_IFLNK ? archive_entry_symlink(entry) : nullptr;
  if (type == AE_IFLNK && !hardlink && (!symlink || !IsDownwardLink(symlink))) {
    error = "link \"" + name + "\" points out of the extraction folder";
    return false;
  }
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
      !budget.Fits(uint64_t(archive_entry_size(entry)))) {
    error = BudgetRefusal(budget);
    return false;
  }
  refused = false;

  Fd parent(OpenParent(root, parts, true, error, refused));
  if (parent.Get() < 0) return false;
  const char* base = parts.back().c_str();

  if (hardlink) {
    Fd from(OpenParent(root, targetParts, false, error, refused));
    if (from.Get() < 0) return false;
    ::unlinkat(parent.Get(), base, 0);
    if (::linkat(from.Get(), targetParts.back().c_str(), parent.Get(), base, 0) != 0) {
      error = SystemError("cannot link " + name);
      return false;
    }
    return archive_read_data_skip(a) >= ARCHIVE_WARN;
  }
  if (type == AE_IFDIR) {
    if (::mkdirat(parent.Get(), base, 0700) != 0 && errno != EEXIST) {
      error = SystemError("cannot create folder " + name);
      return false;
    }
    Fd check(::openat(parent.Get(), base, kOpenFolder));
    if (check.Get() < 0) {
      error = "entry \"" + name + "\" is in the way of a folder";
      refused = true;
      return false;
    }
    return archive_read_data_skip(a) >= ARCHIVE_WARN;
  }
  if (type == AE_IFLNK) {
    ::unlinkat(parent.Get(), base, 0);
    if (::symlinkat(symlink, parent.Get(), base) != 0) {
      error = SystemError("cannot create link " + name);
      return false;
    }
    return archive_read_data_skip(a) >= ARCHIVE_WARN;
  }
  // A later entry of the same name replaces the earlier one; a link in its
  // place is never followed.
  ::unlinkat(parent.Get(), base, 0);
  Fd file(::openat(parent.Get(), base, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) {
    error = SystemError("cannot create " + name);
    return false;
  }
  return CopyData(a, file.Get(), budget, refused, error, stop);
}

// Walks a tree an archiver wrote. After it has ended: every rule of the
// built-in extractor (links, special files, second names outside). While it
// runs (`watching`): only the bounds, and entries that come and go on the way
// are passed over.
struct TreeCheck {
  TreeCheck(const ExtractLimits& l, uint64_t bound, bool bySpace, bool watching)
      : limits(l), bound(bound), bySpace(bySpace), watching(watching) {}
  const ExtractLimits& limits;
  const uint64_t bound;  // bytes of all files together
  const bool bySpace;    // the bound is the free space, not the limit
  const bool watching;
  uint64_t bytes = 0;
  uint32_t entries = 0;
  // Files with several names: the names found inside the tree.
  std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, nlink_t>> links;
  std::string error;

  bool Walk(int dirfd, const std::string& rel, uint32_t depth) {
    std::vector<DirEntry> list;
    if (!ListFolderAt(dirfd, list)) return watching || Fail("cannot list " + rel);
    for (const DirEntry& e : list) {
      const std::string path = rel + e.name;
      if (++entries > limits.maxEntries) return Fail("too many entries");
      struct stat st {};
      if (::fstatat(dirfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (watching) continue;
        return Fail("cannot inspect " + path);
      }
      if (S_ISDIR(st.st_mode)) {
        if (depth + 1 > limits.maxDepth) return Fail("\"" + path + "\" lies too deep");
        Fd sub(::openat(dirfd, e.name.c_str(), kOpenFolder));
        if (sub.Get() < 0 && watching) continue;
        if (sub.Get() < 0 || !Walk(sub.Get(), path + "/", depth + 1)) return error.empty() ? Fail("cannot open " + path) : false;
      } else if (S_ISREG(st.st_mode)) {
        bytes += uint64_t(st.st_size);
        if (bytes > bound) return Fail(TooLarge(bound, bySpace));
        if (st.st_nlink > 1 && !watching) {
          auto& seen = links[{st.st_dev, st.st_ino}];
          seen.first = st.st_nlink;
          ++seen.second;
        }
      } else if (watching) {
        continue;  // links and special files are judged once it has ended
      } else if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size) + 1, '\0');
        const ssize_t n = ::readlinkat(dirfd, e.name.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size()) return Fail("cannot read link " + path);
        target.resize(size_t(n));
        if (!IsDownwardLink(target)) return Fail("link \"" + path + "\" points out of the extraction folder");
      } else {
        return Fail("\"" + path + "\" is not a file, folder or link");
      }
    }
    return true;
  }
  // The whole check of a finished tree below `root`.
  bool Check(int root) {
    if (!Walk(root, "", 0)) return false;
    for (const auto& [inode, seen] : links)
      if (seen.second < seen.first) return Fail("a file of the tree has a name outside it");
    return true;
  }
  bool Fail(const std::string& text) {
    error = text;
    return false;
  }
};

// One external row: its listing, then the extraction under watch, then the
// check of what it left.
RowOutcome RunExternal(const ArchiverCommand& command, const std::string& destination, const ExtractLimits& limits,
                       const std::atomic<bool>* stop, std::string& error) {
  Fd root(::open(destination.c_str(), kOpenFolder));
  if (root.Get() < 0) {
    error = SystemError("cannot open " + destination);
    return RowOutcome::Failed;
  }
  // What it may write: the limit, and never more than is free there now.
  const uint64_t space = FreeSpace(limits, root.Get());
  const bool bySpace = space < limits.maxBytes;
  const uint64_t bound = bySpace ? space : limits.maxBytes;

  const RowOutcome listed = ListRow(command, command.form, limits, bound, bySpace, stop, error);
  if (listed != RowOutcome::Unpacked) return listed;
  int exitCode = 0;

  // The whole tree it writes is held to the bound while it runs, not only
  // each file: the program is ended as soon as the tree is beyond it.
  std::string beyond;
  RunOptions run;
  run.maxFileBytes = std::max<uint64_t>(bound, 1);
  run.stop = stop;
  run.watch = [&] {
    TreeCheck watch(limits, bound, bySpace, true);
    if (watch.Walk(root.Get(), "", 0)) return true;
    beyond = watch.error;
    return false;
  };
  if (!RunAndWait(command.program, command.arguments, exitCode, run)) {
    error = "cannot start " + command.program;
    return RowOutcome::Failed;
  }
  if (!beyond.empty()) {
    error = beyond;
    return RowOutcome::Refused;
  }
  if (exitCode == 128 + SIGXFSZ) {
    error = TooLarge(bound, bySpace);  // one file reached the bound by itself
    return RowOutcome::Refused;
  }
  if (exitCode != 0) {
    // A failed CRC or a cut-off archive: what it left is not trusted.
    error = "exited with code " + std::to_string(exitCode);
    return RowOutcome::Failed;
  }
  TreeCheck check(limits, bound, bySpace, false);
  if (!check.Check(root.Get())) {
    error = check.error;
    return RowOutcome::Refused;
  }
  return RowOutcome::Unpacked;
}

}  // namespace

ArchiverTable PlatformArchivers() {
  return {{"", ArgumentForm::BuiltIn},
          {"unrar", ArgumentForm::WinRar},
          {"7zz", ArgumentForm::Extract},
          {"7z", ArgumentForm::Extract}};
}

std::string NoArchiverAdvice() {
  return "本程序自带 zip、7z、rar 解压；仍解不开的压缩包请从发行版安装 7zip（7zz）或 unrar 后重试，"
         "或自行解压后选择其中的更新文件。";
}

bool FindArchiver(const ArchiverTable& table, size_t fromRow, const std::string& destination,
                  const std::string& archive, ArchiverCommand& out) {
  for (size_t row = fromRow; row < table.size(); ++row) {
    const ArchiverRow& r = table[row];
    out = ArchiverCommand{};
    out.row = row;
    out.form = r.form;
    if (r.form == ArgumentForm::BuiltIn) {
      out.builtIn = true;
      return true;
    }
    out.program = ResolveProgram(r.program);
    if (out.program.empty()) continue;
    if (r.form == ArgumentForm::Tar) {
      out.listArguments = {"-tf", archive};
      out.arguments = {"-xf", archive, "-C", destination};
    } else if (r.form == ArgumentForm::WinRar) {
      out.listArguments = {"lb", "-p-", archive};
      out.arguments = {"x", "-o+", "-y", archive, "*.*", destination + "/"};
    } else {
      out.listArguments = {"l", "-slt", "-ba", archive};
      out.arguments = {"x", archive, "-aoa", "-y", "-o" + destination};
    }
    return true;
  }
  return false;
}

bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int& exitCode,
                const RunOptions& options) {
  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a copy of a threaded process.
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  int output[2] = {-1, -1};
  if (options.output && ::pipe2(output, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  sigset_t none;
  sigemptyset(&none);
  const uint64_t maxFileBytes = options.maxFileBytes;
  rlimit fileLimit{rlim_t(maxFileBytes), rlim_t(maxFileBytes)};

  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {report[0], report[1], output[0], output[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(output[1] >= 0 ? output[1] : null, 1);
      ::dup2(null, 2);
    }
    // Descriptors of other threads (sockets, the device) stay with us.
    ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (maxFileBytes > 0) ::setrlimit(RLIMIT_FSIZE, &fileLimit);
    ::execv(argv[0], argv.data());
    const int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  Fd out(output[0]);
  if (output[1] >= 0) ::close(output[1]);
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);

  // Takes what the program has written so far, without waiting.
  bool outputOpen = out.Get() >= 0 && ::fcntl(out.Get(), F_SETFL, O_NONBLOCK) == 0;
  auto drain = [&] {
    char buffer[65536];
    while (outputOpen) {
      const ssize_t got = ::read(out.Get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || (got < 0 && errno != EAGAIN)) outputOpen = false;
      if (got <= 0) break;
      const size_t room = options.maxOutput + 1 - std::min(options.output->size(), options.maxOutput + 1);
      options.output->append(buffer, std::min(size_t(got), room));
    }
  };
  const bool watched = options.stop || options.watch || outputOpen;
  bool killed = n == ssize_t(sizeof childErr);  // exec failed: nothing to watch
  for (;;) {
    // Waits for the end without reaping yet, so the session's id stays ours
    // until its leftovers are ended below.
    siginfo_t info {};
    const int r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | ((watched && !killed) ? WNOHANG : 0));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || info.si_pid == pid) break;
    if (!killed && (Raised(options.stop) || (options.watch && !options.watch()) ||
                    (options.output && options.output->size() > options.maxOutput))) {
      // The whole group, helpers included; the child alone if it has not
      // made its group yet.
      if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    if (outputOpen) {
      pollfd p{out.Get(), POLLIN, 0};
      ::poll(&p, 1, kWatchIntervalMs);
      drain();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWatchIntervalMs));
    }
  }
  // Helpers it left running in its session would go on writing after the
  // tree has been checked.
  ::kill(-pid, SIGKILL);
  drain();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n == ssize_t(sizeof childErr)) return false;  // exec failed
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return true;
}

ExtractStatus ExtractArchive(const std::string& archivePath, const std::string& destination,
                             const ExtractLimits& limits, std::string& error, const std::atomic<bool>* stop) {
  // Written through descriptors of our own rather than archive_write_disk,
  // which changes the process's umask and, for deep paths, its working
  // folder: both shared with the other threads of a front end.
  Fd root(::open(destination.c_str(), kOpenFolder));
  if (root.Get() < 0) {
    error = SystemError("cannot open " + destination);
    return ExtractStatus::Failed;
  }
  Fd input(OpenRegularFile(archivePath, &error, true));
  if (input.Get() < 0) return ExtractStatus::Failed;
  std::unique_ptr<archive, ReadArchiveDeleter> a(archive_read_new());
  if (!a) {
    error = "out of memory";
    return ExtractStatus::Failed;
  }
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  if (archive_read_open_fd(a.get(), input.Get(), kReadBlock) != ARCHIVE_OK) {
    error = std::string("not a zip, 7z or rar archive: ") + (archive_error_string(a.get()) ? archive_error_string(a.get()) : "");
    return ExtractStatus::Failed;
  }
  // The limit, and never more than the extraction folder's file system has
  // free (asked again as the files grow).
  WriteBudget budget(limits.maxBytes, root.Get(), limits.freeSpace);
  uint32_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning (a name in another character set, say) still gives the entry.
    if (r < ARCHIVE_WARN) {
      error = std::string("corrupt archive: ") +
              (archive_error_string(a.get()) ? archive_error_string(a.get()) : "unreadable header");
      return ExtractStatus::Failed;
    }
    if (++entries > limits.maxEntries) {
      error = "the archive has too many entries";
      return ExtractStatus::Refused;
    }
    if (Raised(stop)) {
      error = "stopped";
      return ExtractStatus::Failed;
    }
    bool refused = false;
    if (!ExtractEntry(a.get(), entry, root.Get(), limits, budget, refused, error, stop))
      return refused ? ExtractStatus::Refused : ExtractStatus::Failed;
  }
  return ExtractStatus::Done;
}

bool CheckExtractedTree(const std::string& folder, const ExtractLimits& limits, std::string& error) {
  Fd root(::open(folder.c_str(), kOpenFolder));
  if (root.Get() < 0) {
    error = SystemError("cannot open " + folder);
    return false;
  }
  TreeCheck check(limits, limits.maxBytes, false, false);
  if (!check.Check(root.Get())) {
    error = check.error;
    return false;
  }
  return true;
}

namespace archivers_detail {

RowOutcome RunRow(const ArchiverCommand& command, const std::string& archive, const std::string& destination,
                  const ExtractLimits& limits, const std::atomic<bool>* stop, std::string& error) {
  if (!command.builtIn) return RunExternal(command, destination, limits, stop, error);
  switch (ExtractArchive(archive, destination, limits, error, stop)) {
    case ExtractStatus::Done: return RowOutcome::Unpacked;
    case ExtractStatus::Refused: return RowOutcome::Refused;
    default: return RowOutcome::Failed;
  }
}

bool MakeFreshFolder(const std::string& folder, std::string& error) {
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  error = SystemError("cannot create " + folder);
  return false;
}

}  // namespace archivers_detail

}  // namespace orvane
