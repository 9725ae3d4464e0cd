// A stand-in archiver for the Windows archiver tests, answering the command
// lines of 7-Zip ("l -slt -ba A", "x A -aoa -y -oD"), of unrar and WinRAR
// ("lb -p- A", "x -o+ -y -IBCK A *.* D") and of tar ("-tf A", "-xf A -C D").
//
// Its "archives" are UTF-8 text files, one entry a line: NAME TAB CONTENT
// for a file, NAME ending in "/" for a folder. It writes entries where their
// names say, ".." included, as a careless archiver would: the rules that keep
// such names out are the caller's. Lines starting with "#" steer it:
//   #exit N          exit with N after extracting
//   #big NAME BYTES  write NAME with BYTES bytes, slowly (for the tree bound)
//   #lie             list every size as 1
// Other modes: "sleep" (waits a minute), "spawn" (starts "sleep" as a child,
// prints its process id, then waits a minute).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring Widen(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

struct Entry {
  std::string name, content;
};

bool Load(const std::wstring& archive, std::vector<Entry>& entries, std::vector<std::string>& steer) {
  FILE* f = ::_wfopen(archive.c_str(), L"rb");
  if (!f) return false;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      steer.push_back(line);
      continue;
    }
    const size_t tab = line.find('\t');
    entries.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  return true;
}

void Out(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

int List(const std::wstring& archive, bool technical) {
  std::vector<Entry> entries;
  std::vector<std::string> steer;
  if (!Load(archive, entries, steer)) return 2;
  bool lie = false;
  for (const std::string& s : steer) lie = lie || s == "#lie";
  for (const Entry& e : entries) {
    if (technical)
      Out("Path = " + e.name + "\r\nSize = " + std::to_string(lie ? 1 : e.content.size()) + "\r\n\r\n");
    else
      Out(e.name + "\r\n");
  }
  return 0;
}

int Extract(const std::wstring& archive, std::wstring dest) {
  std::vector<Entry> entries;
  std::vector<std::string> steer;
  if (!Load(archive, entries, steer)) return 2;
  if (!dest.empty() && dest.back() != L'\\') dest += L'\\';
  auto pathOf = [&](const std::string& name) {
    std::wstring p = dest + Widen(name);
    for (wchar_t& c : p)
      if (c == L'/') c = L'\\';
    return p;
  };
  for (const Entry& e : entries) {
    const std::wstring path = pathOf(e.name);
    for (size_t i = dest.size(); i < path.size(); ++i)
      if (path[i] == L'\\') ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    if (!e.name.empty() && e.name.back() == '/') continue;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    DWORD n = 0;
    ::WriteFile(h, e.content.data(), DWORD(e.content.size()), &n, nullptr);
    ::CloseHandle(h);
  }
  for (const std::string& s : steer) {
    if (s.rfind("#exit ", 0) == 0) return std::atoi(s.c_str() + 6);
    if (s.rfind("#big ", 0) == 0) {
      const size_t sp = s.find(' ', 5);
      const std::wstring path = pathOf(s.substr(5, sp - 5));
      const long long total = std::atoll(s.c_str() + sp + 1);
      HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) return 3;
      const std::string piece(65536, 'b');
      for (long long done = 0; done < total; done += static_cast<long long>(piece.size())) {
        DWORD n = 0;
        ::WriteFile(h, piece.data(), DWORD(piece.size()), &n, nullptr);
        ::Sleep(5);
      }
      ::CloseHandle(h);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> a(argv + 1, argv + argc);
  if (a.empty()) return 1;
  if (a[0] == L"sleep") {
    ::Sleep(60000);
    return 0;
  }
  if (a[0] == L"spawn") {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 4;
    Out(std::to_string(pi.dwProcessId) + "\r\n");
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::Sleep(60000);
    return 0;
  }
  if (a.size() == 4 && a[0] == L"l" && a[1] == L"-slt" && a[2] == L"-ba") return List(a[3], true);
  if (a.size() == 3 && a[0] == L"lb" && a[1] == L"-p-") return List(a[2], false);
  if (a.size() == 2 && a[0] == L"-tf") return List(a[1], false);
  if (a.size() == 4 && a[0] == L"-xf" && a[2] == L"-C") return Extract(a[1], a[3]);
  if (a.size() == 5 && a[0] == L"x" && a[2] == L"-aoa" && a[3] == L"-y" && a[4].rfind(L"-o", 0) == 0)
    return Extract(a[1], a[4].substr(2));
  if (a.size() == 7 && a[0] == L"x" && a[1] == L"-o+" && a[2] == L"-y" && a[3] == L"-IBCK" && a[5] == L"*.*")
    return Extract(a[4], a[6]);
  std::fprintf(stderr, "unknown command line\n");
  return 1;
}
