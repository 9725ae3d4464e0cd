// A stand-in for 7-Zip's 7z.exe that reads zip archives (stored or deflated),
// for orvane-cli.exe's online update under Wine, where no archiver is
// installed: it answers the two command lines the archiver table gives
// 7-Zip, "l -slt -ba ARCHIVE" and "x ARCHIVE -aoa -y -oFOLDER".
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts UTF-8 to UTF-16 in two passes, sizing first; when the size query gives 0 it returns an
// empty string.
std::wstring Widen(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& s) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Reads a little-endian unsigned value of `bytes` bytes at `at`, folding the highest byte in
// first: bytes 0x50 then 0x4b give 0x4b50.
uint32_t Le(const std::string& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(d[at + size_t(i)]);
  return v;
}

// One central directory record: compression method, packed and unpacked sizes, and its local
// header's offset.
struct Entry {
  std::string name;
  uint32_t method, packed, size, local;
};

bool ReadZip(const std::wstring& path, std::string& data, std::vector<Entry>& entries) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  std::fclose(f);
  if (data.size() < 22) return false;
  // Scans backwards from the last spot where the 22-byte end record fits and takes the first
  // signature met, so a trailing archive comment is passed over.
  size_t end = data.size() - 22;
  while (end > 0 && Le(data, end, 4) != 0x06054b50) --end;
  if (Le(data, end, 4) != 0x06054b50) return false;
  const uint32_t count = Le(data, end + 10, 2);
  size_t at = Le(data, end + 16, 4);
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 46 > data.size() || Le(data, at, 4) != 0x02014b50) return false;
    Entry e;
    e.method = Le(data, at + 10, 2);
    e.packed = Le(data, at + 20, 4);
    e.size = Le(data, at + 24, 4);
    const uint32_t nameLength = Le(data, at + 28, 2), extra = Le(data, at + 30, 2), comment = Le(data, at + 32, 2);
    e.local = Le(data, at + 42, 4);
    if (at + 46 + nameLength > data.size()) return false;
    e.name = data.substr(at + 46, nameLength);
    entries.push_back(e);
    // The next record follows the 46 fixed bytes plus name, extra field and comment; a 10-byte
    // name with neither of the others moves at by 56.
    at += 46 + nameLength + extra + comment;
  }
  return true;
}

// Finds the data after the 30-byte local header, whose own name and extra lengths may differ from
// the central record's, then copies it (method 0) or inflates it (method 8); any other method
// fails.
bool Contents(const std::string& data, const Entry& e, std::string& out) {
  if (e.local + 30 > data.size() || Le(data, e.local, 4) != 0x04034b50) return false;
  const size_t start = e.local + 30 + Le(data, e.local + 26, 2) + Le(data, e.local + 28, 2);
  if (start + e.packed > data.size()) return false;
  if (e.method == 0) {
    out = data.substr(start, e.packed);
    return true;
  }
  if (e.method != 8) return false;
  out.assign(e.size, '\0');
  z_stream z{};
  // A window of -15 reads raw deflate with no zlib header, as zip stores it, into output sized to
  // the recorded unpacked size.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + start));
  z.avail_in = e.packed;
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = e.size;
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // Succeeds only when the stream ends and yields exactly the recorded size.
  return r == Z_STREAM_END && z.total_out == e.size;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  // Listing takes the archive from the last argument and prints 7-Zip's technical listing form.
  if (args.size() >= 4 && args[0] == "l") {
    std::string data;
    std::vector<Entry> entries;
    if (!ReadZip(Widen(args.back()), data, entries)) return 2;
    for (const Entry& e : entries) std::printf("Path = %s\r\nSize = %u\r\n\r\n", e.name.c_str(), e.size);
    return 0;
  }
  if (args.size() >= 5 && args[0] == "x" && args[4].rfind("-o", 0) == 0) {
    std::string data;
    std::vector<Entry> entries;
    if (!ReadZip(Widen(args[1]), data, entries)) return 2;
    const std::wstring folder = Widen(args[4].substr(2));
    for (const Entry& e : entries) {
      std::wstring path = folder + L"\\" + Widen(e.name);
      for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
      // Names ending in a slash are folders and are only created.
      if (!e.name.empty() && e.name.back() == '/') {
        ::CreateDirectoryW(path.c_str(), nullptr);
        continue;
      }
      // Creates each parent below the destination in turn, cutting at every later backslash: for
      // a/b/c.txt it makes FOLDER\a, then FOLDER\a\b.
      for (size_t s = folder.size() + 1; (s = path.find(L'\\', s)) != std::wstring::npos; ++s)
        ::CreateDirectoryW(path.substr(0, s).c_str(), nullptr);
      std::string contents;
      if (!Contents(data, e, contents)) return 2;
      FILE* f = _wfopen(path.c_str(), L"wb");
      if (!f || std::fwrite(contents.data(), 1, contents.size(), f) != contents.size()) return 2;
      std::fclose(f);
    }
    return 0;
  }
  return 7;  // a command line 7-Zip would call a usage error
}
