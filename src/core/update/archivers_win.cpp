// The Windows archivers: Windows' own tar.exe (bsdtar) as the built-in row,
// then WinRAR, HaoZip and 7-Zip found through their App Paths keys, each
// started hidden in a job object of its own (a job killed or ended kills its
// archiver and whatever that started), and the tree checks on what they left.
//
// As on Linux, every row lists the archive first and every name of the
// listing must pass the name rules, the tree is watched against the bounds
// while the program runs, and the whole tree is checked after it. Links of
// any kind (reparse points) are refused in a tree: an update archive has none.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/update/archivers.h"
#include "core/update/archivers_internal.h"
#include "core/update/file_helpers.h"
#include "core/util/win_text.h"
#include "core/util/wide_win.h"

namespace orvane {

using namespace archivers_detail;

namespace {

constexpr const wchar_t* kAppPathsRoot = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

class CHandle {
 public:
  explicit CHandle(HANDLE h = nullptr) : m_h(h) {}
  ~CHandle() { Reset(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  HANDLE Get() const { return m_h; }
  bool Valid() const { return m_h && m_h != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = nullptr) {
    if (Valid()) ::CloseHandle(m_h);
    m_h = h;
  }

 private:
  HANDLE m_h;
};

// A path the long-path forms of the W functions take ("\\?\C:\..."), so a
// deep tree is walked whole whatever MAX_PATH says.
std::wstring LongPath(const std::string& utf8) {
  std::wstring p = Widen(utf8);
  std::replace(p.begin(), p.end(), L'/', L'\\');
  if (p.rfind(L"\\\\?\\", 0) == 0) return p;
  if (p.size() >= 3 && p[1] == L':' && p[2] == L'\\') return L"\\\\?\\" + p;
  if (p.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + p.substr(2);
  return p;
}

bool IsFile(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// The "Path" value of an App Paths key under HKLM (an expandable text comes
// expanded), the 64-bit view first,
// then the 32-bit one, where 32-bit installers register).
std::wstring ReadAppPath(const std::string& key) {
  const std::wstring sub = kAppPathsRoot + Widen(key);
  for (DWORD view : {DWORD(RRF_SUBKEY_WOW6464KEY), DWORD(RRF_SUBKEY_WOW6432KEY)}) {
    wchar_t value[1024];
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, sub.c_str(), L"Path", RRF_RT_REG_SZ | view, nullptr,
                       value, &size) == ERROR_SUCCESS) {
      value[std::min<size_t>(size / sizeof(wchar_t), std::size(value) - 1)] = L'\0';
      return value;
    }
  }
  return std::wstring();
}

std::wstring SystemTar() {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  return std::wstring(folder, n) + L"\\tar.exe";
}

// Walks a tree an archiver wrote: the bounds while it runs (`watching`: what
// is gone meanwhile or not yet judgeable is passed over), every rule once it
// has ended.
struct TreeCheck {
  TreeCheck(const ExtractLimits& l, uint64_t b, bool s, bool w) : limits(l), bound(b), bySpace(s), watching(w) {}
  const ExtractLimits& limits;
  uint64_t bound;
  bool bySpace;
  bool watching;
  uint64_t bytes = 0;
  uint32_t entries = 0;
  // Files with several names: the names found inside the tree.
  std::map<std::pair<DWORD, uint64_t>, std::pair<DWORD, DWORD>> links;
  std::string error;

  bool Walk(const std::wstring& folder, const std::string& rel, uint32_t depth) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return watching || Fail("cannot list " + (rel.empty() ? "the folder" : rel));
    bool ok = true;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string path = rel + Narrow(name);
      if (++entries > limits.maxEntries) {
        ok = Fail("too many entries");
        break;
      }
      const std::wstring full = folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (watching) continue;  // judged once it has ended
        ok = Fail("\"" + path + "\" is a link");
        break;
      }
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (depth + 1 > limits.maxDepth) {
          ok = Fail("\"" + path + "\" lies too deep");
          break;
        }
        if (!Walk(full, path + "/", depth + 1)) {
          ok = false;
          break;
        }
        continue;
      }
      bytes += (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      if (bytes > bound) {
        ok = Fail(TooLarge(bound, bySpace));
        break;
      }
      if (!watching && !NoteNames(full, path)) {
        ok = false;
        break;
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return ok;
  }

  bool NoteNames(const std::wstring& full, const std::string& path) {
    CHandle file(::CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info)) return Fail("cannot inspect " + path);
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return Fail("\"" + path + "\" is not a file or folder");
    if (info.nNumberOfLinks > 1) {
      auto& seen = links[{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow}];
      seen.first = info.nNumberOfLinks;
      ++seen.second;
    }
    return true;
  }

  bool Check(const std::wstring& root) {
    if (!Walk(root, "", 0)) return false;
    for (const auto& [id, seen] : links)
      if (seen.second < seen.first) return Fail("a file of the tree has a name outside it");
    return true;
  }
  bool Fail(const std::string& text) {
    error = text;
    return false;
  }
};

uint64_t FreeSpaceOf(const ExtractLimits& limits, const std::wstring& folder) {
  if (limits.freeSpace) return limits.freeSpace(-1);
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW((folder + L"\\").c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
  return available.QuadPart;
}

// One row: its listing, then the extraction under watch, then the check of
// what it left.
RowOutcome RunExternal(const ArchiverCommand& command, const std::string& destination, const ExtractLimits& limits,
                       const std::atomic<bool>* stop, std::string& error) {
  const std::wstring root = LongPath(destination);
  const uint64_t space = FreeSpaceOf(limits, root);
  const bool bySpace = space < limits.maxBytes;
  const uint64_t bound = bySpace ? space : limits.maxBytes;

  // tar lists bare names, one a line, as unrar does.
  const ArgumentForm listForm = command.form == ArgumentForm::Tar ? ArgumentForm::WinRar : command.form;
  const RowOutcome listed = ListRow(command, listForm, limits, bound, bySpace, stop, error);
  if (listed != RowOutcome::Unpacked) return listed;
  int exitCode = 0;

  std::string beyond;
  RunOptions run;
  run.stop = stop;
  run.watch = [&] {
    TreeCheck watch(limits, bound, bySpace, true);
    if (watch.Walk(root, "", 0)) return true;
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
  if (Raised(stop)) {
    error = "stopped";
    return RowOutcome::Failed;
  }
  if (exitCode != 0) {
    // A failed CRC or a cut-off archive: what it left is not trusted.
    error = "exited with code " + std::to_string(exitCode);
    return RowOutcome::Failed;
  }
  TreeCheck check(limits, bound, bySpace, false);
  if (!check.Check(root)) {
    error = check.error;
    return RowOutcome::Refused;
  }
  return RowOutcome::Unpacked;
}

}  // namespace

ArchiverTable PlatformArchivers() {
  return {{"", ArgumentForm::Tar},
          {"WinRar.exe", ArgumentForm::WinRar, "WinRAR.exe"},
          {"HaoZipC.exe", ArgumentForm::Extract, "HaoZip.exe"},
          {"7z.exe", ArgumentForm::Extract, "7zFM.exe"}};
}

std::string NoArchiverAdvice() {
  return "请安装 WinRAR、好压或 7-Zip 后重试，或自行解压后选择其中的更新文件。";
}

bool FindArchiver(const ArchiverTable& table, size_t fromRow, const std::string& destination,
                  const std::string& archive, ArchiverCommand& out) {
  for (size_t row = fromRow; row < table.size(); ++row) {
    const ArchiverRow& r = table[row];
    out = ArchiverCommand{};
    out.row = row;
    out.form = r.form;
    std::wstring program;
    std::wstring folder;
    if (!r.appPathsKey.empty()) {
      // The program in the folder the key names, not the program the key is for.
      folder = ReadAppPath(r.appPathsKey);
      if (folder.empty()) continue;
      if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
      program = folder + Widen(r.program);
    } else if (r.form == ArgumentForm::Tar && r.program.empty()) {
      program = SystemTar();
    } else {
      program = Widen(r.program);
    }
    if (program.empty() || !IsFile(program)) continue;
    out.program = Narrow(program);
    if (r.form == ArgumentForm::Tar) {
      out.listArguments = {"-tf", archive};
      out.arguments = {"-xf", archive, "-C", destination};
    } else if (r.form == ArgumentForm::WinRar) {
      // WinRAR itself writes no listing: its console sibling does.
      std::wstring lister;
      for (const wchar_t* name : {L"Rar.exe", L"UnRAR.exe"})
        if (lister.empty() && !folder.empty() && IsFile(folder + name)) lister = folder + name;
      if (lister.empty()) continue;
      out.listProgram = Narrow(lister);
      out.listArguments = {"lb", "-p-", archive};
      out.arguments = {"x", "-o+", "-y", "-IBCK", archive, "*.*", destination};
    } else if (r.form == ArgumentForm::Extract) {
      out.listArguments = {"l", "-slt", "-ba", archive};
      out.arguments = {"x", archive, "-aoa", "-y", "-o" + destination};
    } else {
      continue;  // no built-in extractor of our own here
    }
    return true;
  }
  return false;
}

bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int& exitCode,
                const RunOptions& options) {
  // The program always in quotes, as the archivers' own documentation writes it.
  std::wstring line = L"\"" + Widen(program) + L"\"";
  for (const std::string& a : arguments) win::AppendCommandWord(line, Widen(a));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  CHandle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr));
  if (!nul.Valid()) return false;
  CHandle outRead, outWrite;
  if (options.output) {
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &inherit, 0)) return false;
    outRead.Reset(r);
    outWrite.Reset(w);
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);  // ours alone
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nul.Get();
  si.StartupInfo.hStdOutput = outWrite.Valid() ? outWrite.Get() : nul.Get();
  si.StartupInfo.hStdError = nul.Get();
  // Only these handles go to the program, whatever other threads make inheritable meanwhile.
  HANDLE handles[2] = {nul.Get(), outWrite.Get()};
  const DWORD handleCount = outWrite.Valid() ? 2 : 1;
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<uint8_t> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool haveList = size > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                  ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                              handleCount * sizeof(HANDLE), nullptr, nullptr);
  if (haveList) si.lpAttributeList = list;

  CHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.Valid()) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Ends with us: a killed job (or front end) kills its archiver and whatever it started.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  // Windows has no bound per file (maxFileBytes): the caller's watch holds
  // the whole tree to its bound instead.
  ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                        &si.StartupInfo, &pi);
  if (haveList) ::DeleteProcThreadAttributeList(list);
  if (!started) return false;
  CHandle process(pi.hProcess), thread(pi.hThread);
  if (!::AssignProcessToJobObject(job.Get(), process.Get())) {
    ::TerminateProcess(process.Get(), 1);
    return false;
  }
  ::ResumeThread(thread.Get());
  outWrite.Reset();  // the program's copy is the only writer now

  bool outputOpen = outRead.Valid();
  auto drain = [&] {
    char buffer[65536];
    while (outputOpen) {
      DWORD waiting = 0;
      if (!::PeekNamedPipe(outRead.Get(), nullptr, 0, nullptr, &waiting, nullptr)) {
        outputOpen = false;  // the writer is gone and all was read
        break;
      }
      if (waiting == 0) break;
      DWORD got = 0;
      if (!::ReadFile(outRead.Get(), buffer, std::min<DWORD>(waiting, sizeof buffer), &got, nullptr) || got == 0) {
        outputOpen = false;
        break;
      }
      const size_t room = options.maxOutput + 1 - std::min(options.output->size(), options.maxOutput + 1);
      options.output->append(buffer, std::min(size_t(got), room));
    }
  };
  bool killed = false;
  for (;;) {
    const DWORD r = ::WaitForSingleObject(process.Get(), kWatchIntervalMs);
    drain();
    if (r != WAIT_TIMEOUT) break;
    if (!killed && (Raised(options.stop) || (options.watch && !options.watch()) ||
                    (options.output && options.output->size() > options.maxOutput))) {
      ::TerminateJobObject(job.Get(), 1);
      killed = true;
    }
  }
  // Helpers it left running would go on writing after the tree has been checked.
  ::TerminateJobObject(job.Get(), 1);
  drain();
  DWORD code = 1;
  ::GetExitCodeProcess(process.Get(), &code);
  exitCode = int(code);
  return true;
}

ExtractStatus ExtractArchive(const std::string& archive, const std::string& destination,
                             const ExtractLimits& limits, std::string& error, const std::atomic<bool>* stop) {
  // The built-in row of Windows is its own tar.exe.
  ArchiverCommand command;
  if (!FindArchiver({{"", ArgumentForm::Tar}}, 0, destination, archive, command)) {
    error = "no tar.exe on this system";
    return ExtractStatus::Failed;
  }
  switch (RunExternal(command, destination, limits, stop, error)) {
    case RowOutcome::Unpacked: return ExtractStatus::Done;
    case RowOutcome::Refused: return ExtractStatus::Refused;
    default: return ExtractStatus::Failed;
  }
}

bool CheckExtractedTree(const std::string& folder, const ExtractLimits& limits, std::string& error) {
  TreeCheck check(limits, limits.maxBytes, false, false);
  if (!check.Check(LongPath(folder))) {
    error = check.error;
    return false;
  }
  return true;
}

namespace archivers_detail {

RowOutcome RunRow(const ArchiverCommand& command, const std::string& /*archive*/, const std::string& destination,
                  const ExtractLimits& limits, const std::atomic<bool>* stop, std::string& error) {
  return RunExternal(command, destination, limits, stop, error);
}

bool MakeFreshFolder(const std::string& folder, std::string& error) {
  // This user's folder, like every folder made here.
  if (::CreateDirectoryW(LongPath(folder).c_str(), nullptr)) return true;
  error = "cannot create " + folder + ": " + SystemErrorText(::GetLastError());
  return false;
}

}  // namespace archivers_detail

}  // namespace orvane
