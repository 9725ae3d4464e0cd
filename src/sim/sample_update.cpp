/*
 * Builds sample update-file contents from seeded byte patterns and writes update files whose
 * section 0 is left as a file-system hole. SamplePattern is the only data source, and each section
 * takes a different seed. SampleUpdateContents fills sections 0 and 2–5, stamps section 4 and adds
 * two directory blocks. WriteHollowSection0File builds the file without section 0 through
 * BuildUpdateFile, shifts the other sections' offsets in the trailer by the hole's length, and
 * writes the body and trailer after seeking past the hole.
 */
#include "sim/sample_update.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/util/bytes.h"

namespace orvane::sim {

std::vector<uint8_t> SamplePattern(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> v(length);
  // Each seed starts the generator from a different state, so two sections with different seeds
  // never carry the same bytes at the same position.
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (uint32_t i = 0; i < length; ++i) {
    x = x * 1664525u + 1013904223u;
    // Only the top byte of each step is kept, because the low bits of a generator with a
    // power-of-two modulus repeat with short periods.
    v[i] = uint8_t(x >> 24);
  }
  return v;
}

UpdateFileContents SampleUpdateContents(const SampleSizes& sizes, const std::vector<uint8_t>& brand) {
  UpdateFileContents contents;
  contents.form = TrailerForm::Form520;
  contents.version = 3;
  contents.brand = brand;
  contents.sections[0] = SamplePattern(sizes.section0, 0);
  contents.sections[2] = SamplePattern(sizes.section2, 2);
  contents.sections[3] = SamplePattern(sizes.section3, 3);
  contents.sections[4] = SamplePattern(sizes.section4, 4);
  // The guard leaves a section shorter than 4 bytes unstamped instead of writing past its end.
  if (contents.sections[4].size() >= 4) StoreLE32At(contents.sections[4].data(), kSampleDateStamp);
  contents.sections[5] = SamplePattern(sizes.section5, 5);
  contents.directoryKind = kDirectoryHeaded;
  contents.blocks.push_back({0x204F5658 /* "XVO " */, SamplePattern(sizes.otherBlock, 11), 0x1000});
  contents.blocks.push_back({kSampleModelKey, SamplePattern(sizes.block, 1), sizes.reserved});
  return contents;
}

bool WriteHollowSection0File(const std::string& path, const UpdateFileContents& contents,
                             uint32_t section0Length, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // A copy with section 0 emptied, so the built body holds none of its bytes; the trailer is then
  // read back as the last kUpdateHeaderSize bytes.
  UpdateFileContents rest = contents;
  rest.form = TrailerForm::Form520;
  rest.sections[0].clear();
  const auto built = BuildUpdateFile(rest, error);
  if (!built) return false;
  // The other sections follow the hole: their offsets move by its length.
  const size_t body = built->size() - kUpdateHeaderSize;
  // The sum is taken in 64 bits so it cannot wrap. For example, a 0xFFFF0000-byte hole with a
  // 0x20000-byte body is refused.
  if (uint64_t(section0Length) + body > UINT32_MAX) return fail("the file would pass 4 GiB");
  UpdateFileHeader::Bytes trailer;
  std::copy(built->end() - kUpdateHeaderSize, built->end(), trailer.begin());
  // The stored trailer is scrambled, so it is unscrambled to be loaded; the second call below
  // turns the edited trailer back into its stored form.
  UnscrambleTrailer(trailer.data(), trailer.size());
  UpdateFileHeader h = UpdateFileHeader::Load(trailer);
  // Sections of length 0 keep their offsets. A section at 0x2000 in the built file moves to
  // 0x12000 behind a 0x10000-byte hole, because the body is written at offset section0Length.
  for (size_t i = 1; i < kUpdateSections; ++i)
    if (h.SectionLength(i) != 0) h.SectionOffset(i) += section0Length;
  h.Section0Offset = 0;
  h.Section0Length = section0Length;
  // Sealed again after the offsets change, so the trailer's own check agrees with the new values.
  h.Seal();
  trailer = h.Store();
  UnscrambleTrailer(trailer.data(), trailer.size());

  // Section 0 stays a hole: the file system stores nothing for it where it can.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  {
    // This creates or truncates the file first, because an fstream opened in|out does not create a
    // missing file.
    std::ofstream create(file, std::ios::binary | std::ios::trunc);
    if (!create) return fail(path + ": " + std::strerror(errno));
  }
  // Written past the end: the file system leaves a hole (extending the size
  // first would have some runtimes write the zeros).
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(std::streamoff(section0Length));
  // Only the first `body` bytes are written; the old trailer at the end of `built` is replaced by
  // the patched one.
  out.write(reinterpret_cast<const char*>(built->data()), std::streamsize(body));
  out.write(reinterpret_cast<const char*>(trailer.data()), std::streamsize(trailer.size()));
  out.close();
  // The stream state is checked only after close, so a failed seek, either write or the close
  // itself all end up here.
  if (!out) return fail(path + ": " + std::strerror(errno));
  return true;
}

}  // namespace orvane::sim
