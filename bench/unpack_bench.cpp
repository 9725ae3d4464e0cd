// Unpacking a 64 MiB zip (96 MiB unpacked): the built-in extractor against `7zz x` (when
// installed) on the same archive in the same run. Each is timed three times
// into a fresh folder; the best run counts.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/update/archivers.h"
#include "core/update/file_helpers.h"
#include "sim/sample_archive.h"

using namespace orvane;

namespace {

// Update-like contents: two thirds noise (as compressed map data is), one
// third table-like records that deflate well, in 64 KiB stretches.
std::string Contents(size_t length, uint32_t seed) {
  std::string out(length, '\0');
  std::mt19937 rng(seed);
  // Walks the buffer in 64 KiB blocks; `block` counts them from 0, so blocks 2, 5, 8 … get the
  // patterned bytes.
  for (size_t at = 0, block = 0; at < length; at += 1 << 16, ++block) {
    const size_t n = std::min<size_t>(1 << 16, length - at);
    if (block % 3 == 2) {
      // The byte is i mod 251, XOR the low four bits of the block number: the block at 0x20000
      // XORs with 2, so patterned blocks differ slightly from one another.
      for (size_t i = 0; i < n; ++i) out[at + i] = char((i % 251) ^ ((at >> 16) & 0x0F));
    } else {
      // One 32-bit draw fills four bytes, low byte first; the k bound stops at the end of a final
      // short block.
      for (size_t i = 0; i < n; i += 4) {
        const uint32_t v = rng();
        for (size_t k = 0; k < 4 && i + k < n; ++k) out[at + i + k] = char(v >> (8 * k));
      }
    }
  }
  return out;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename Run>
double Best(const std::string& dest, Run run) {
  // Any failed run gives -1 at once; otherwise the shortest of the three runs.
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    // Every run extracts into a newly made empty folder, so no run writes over an earlier run's
    // output.
    DeleteTree(dest);
    ::mkdir(dest.c_str(), 0700);
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR unset or empty falls back to /tmp; mkdtemp replaces the XXXXXX inside `root` itself.
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-unpack-XXXXXX";
  if (!::mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string archive = root + "/bench.zip", dest = root + "/TmpTmp";

  std::vector<sim::ArchiveItem> items;
  uint64_t unpacked = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // Seeds 1 to 4 give each part different contents.
    items.push_back(sim::FileItem("data/part" + std::to_string(i) + ".bin", Contents(24u << 20, i + 1)));
    unpacked += items.back().data.size();
  }
  items.push_back(sim::FileItem("data/update.qzv", Contents(1 << 20, 9)));
  unpacked += 1 << 20;
  std::string error;
  if (!sim::WriteArchive(archive, items, &error)) {
    std::fprintf(stderr, "bench_unpack: %s\n", error.c_str());
    return 1;
  }
  // Frees the in-memory contents before the timed runs.
  items.clear();
  FILE* f = std::fopen(archive.c_str(), "rb");
  // The archive's size is read by seeking to its end.
  std::fseek(f, 0, SEEK_END);
  const long zipBytes = std::ftell(f);
  std::fclose(f);
  const double mib = double(unpacked) / (1 << 20);
  std::printf("unpack_zip_size: %.1f MiB\n", double(zipBytes) / (1 << 20));
  std::printf("unpack_unpacked_size: %.1f MiB\n", mib);

  const double builtIn = Best(dest, [&] {
    const bool ok = ExtractArchive(archive, dest, ExtractLimits{}, error) == ExtractStatus::Done;
    if (!ok) std::fprintf(stderr, "bench_unpack: %s\n", error.c_str());
    return ok;
  });
  // builtIn is -1 after a failure, so nothing is printed then.
  if (builtIn > 0) std::printf("unpack_builtin: %.1f MiB/s\n", mib / builtIn);

  ArchiverCommand seven;
  // 7zz is timed only when FindArchiver finds it; otherwise a skip line is printed.
  if (FindArchiver({{"7zz", ArgumentForm::Extract}}, 0, dest, archive, seven)) {
    const double external = Best(dest, [&] {
      int code = 0;
      return RunAndWait(seven.program, seven.arguments, code) && code == 0;
    });
    if (external > 0 && builtIn > 0) {
      std::printf("unpack_7zz: %.1f MiB/s\n", mib / external);
      // Above 1 means the built-in extractor was faster: 2.0 s for 7zz against 1.0 s gives 2.00.
      std::printf("unpack_builtin_vs_7zz: %.2f ratio\n", external / builtIn);
    }
  } else {
    std::printf("unpack_7zz: skipped (7zz not installed)\n");
  }
  // Removes the archive and the extracted folder together with the temporary root.
  DeleteTree(root);
  return 0;
}
