// Test archives on Windows, where no archive library comes with the system:
// zip written here (stored, or deflated with zlib), with the same kinds of
// entries as on Linux (links as Unix symlink entries, so hostile archives can
// be made). 7z is not written on Windows.
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>

#include "core/util/wide_win.h"
#include "sim/sample_archive.h"

namespace orvane::sim {

namespace {

void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A window of -15 makes raw deflate, with no zlib header or trailer, which is what zip method 8
// holds. Sizing the output by deflateBound lets a single Z_FINISH call finish the stream.
bool Deflate(const std::string& in, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, uLong(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Anything short of Z_STREAM_END means the stream did not finish in the buffer, and the result
  // is false.
  return r == Z_STREAM_END;
}

}  // namespace

bool WriteArchive(const std::string& path, const std::vector<ArchiveItem>& items, std::string* error,
                  bool stored) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Only zip is built here; a ".7z" path is refused before anything is written.
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".7z") == 0)
    return fail(path + ": 7z archives are not written on Windows");
  // `out` collects local headers and data in item order. `central` collects the matching directory
  // entries, which are appended after the last item.
  std::string out, central;
  uint32_t count = 0;
  for (const ArchiveItem& item : items) {
    std::string data, packed;
    uint32_t mode = 0100644;
    std::string name = item.name;
    switch (item.kind) {
      case ArchiveItem::Kind::File:
      // The link's own data is stored as a separate copy; its target is not used.
      case ArchiveItem::Kind::Hardlink:  // zip has no hard links: a file of its own
        data = item.data;
        break;
      case ArchiveItem::Kind::Folder:
        mode = 040755;
        // Zip readers take a trailing slash to mean a folder, so one is added when it is missing.
        if (name.empty() || name.back() != '/') name += '/';
        break;
      case ArchiveItem::Kind::Symlink:
        mode = 0120777;
        // A symlink's data is its target path. It is never deflated, because only File items are
        // compressed.
        data = item.target;
        break;
    }
    // Sizes and the running offset must fit the 32-bit fields, and the name must fit the 16-bit
    // length field.
    if (data.size() > 0xFFFFFFFEu || name.size() > 0xFFFF || out.size() > 0xFFFFFFFEu)
      return fail(item.name + " is too large for a zip archive");
    // The CRC is over the uncompressed bytes, as the header's unpacked size is.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    uint32_t method = 0;
    if (!stored && item.kind == ArchiveItem::Kind::File && !data.empty()) {
      if (!Deflate(data, packed)) return fail(item.name + ": cannot deflate");
      method = 8;
    } else {
      packed = data;
    }
    // The start of this local header, which the central entry points back to.
    const uint32_t offset = uint32_t(out.size());
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20);          // version needed
    Put16(local, 0x0800);      // names in UTF-8
    Put16(local, method);
    Put16(local, 0);           // time
    Put16(local, 0x5821);      // 2024-01-01
    Put32(local, crc);
    Put32(local, uint32_t(packed.size()));
    Put32(local, uint32_t(data.size()));
    Put16(local, uint32_t(name.size()));
    Put16(local, 0);
    out += local + name + packed;
    Put32(central, 0x02014b50);
    // A high byte of 3 marks the entry as made on Unix, so readers take the high 16 bits of the
    // external attributes as a Unix mode.
    Put16(central, 0x0314);    // made on Unix, version 2.0: the mode below counts
    Put16(central, 20);
    Put16(central, 0x0800);
    Put16(central, method);
    Put16(central, 0);
    Put16(central, 0x5821);
    Put32(central, crc);
    Put32(central, uint32_t(packed.size()));
    Put32(central, uint32_t(data.size()));
    Put16(central, uint32_t(name.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // The mode goes in the high 16 bits, so a symlink gives 0120777 << 16. Folders also set 0x10,
    // the DOS directory bit.
    Put32(central, mode << 16 | (item.kind == ArchiveItem::Kind::Folder ? 0x10 : 0));
    Put32(central, offset);
    central += name;
    ++count;
  }
  // Checked once all entries are built, because the end record's entry counts are 16-bit.
  if (count > 0xFFFF) return fail("too many entries for a zip archive");
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, count);
  Put16(end, count);
  Put32(end, uint32_t(central.size()));
  // The central directory starts where the local data ends, and this runs before `central` is
  // appended.
  Put32(end, uint32_t(out.size()));
  Put16(end, 0);
  out += central + end;
  // The UTF-8 path is opened through its wide form, so names outside the code page work.
  FILE* file = _wfopen(win::FilePath(path).c_str(), L"wb");
  const bool ok = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // A failed close means the data may not have reached the file, even if every write succeeded.
  if (file && std::fclose(file) != 0) return fail("cannot write " + path);
  if (!ok) return fail("cannot write " + path);
  return true;
}

}  // namespace orvane::sim
