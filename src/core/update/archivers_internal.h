// The parts of the archivers shared by their platform files: the name rules,
// the listing check and the search over the table's rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/archivers.h"

namespace orvane::archivers_detail {

// An archiver's listing: a few hundred bytes an entry at most.
constexpr size_t kMaxListingBytes = size_t(32) << 20;

enum class RowOutcome { Unpacked, Failed, Refused };

bool Raised(const std::atomic<bool>* stop);
// Splits a relative path ("/" separated) into its components, "." and empty
// ones dropped. False for an absolute path, a ".." anywhere, or nothing left.
bool SplitRelative(const std::string& path, std::vector<std::string>& parts);
// A link target that can only lead downwards from the link's own folder.
bool IsDownwardLink(const std::string& target);
size_t NameDepth(std::string_view name);
// The name rule with the limits' depth; false with `error`.
bool CheckEntryName(std::string_view name, const ExtractLimits& limits, std::string& error);
std::string TooLarge(uint64_t bound, bool bySpace);
// An external archiver's listing held to the name rules; adds up the sizes listed.
bool CheckListing(const std::string& listing, ArgumentForm form, const ExtractLimits& limits,
                  uint64_t& listedBytes, std::string& error);
// An external row's first step: runs its lister, holds the listing to the
// name rules (read as `listForm`) and what it lists to `bound` (the free
// space when `bySpace`). Unpacked when the row may extract.
RowOutcome ListRow(const ArchiverCommand& command, ArgumentForm listForm, const ExtractLimits& limits, uint64_t bound,
                   bool bySpace, const std::atomic<bool>* stop, std::string& error);

// Platform parts: one row's unpacking into the (fresh, existing) folder, and
// the making of that folder.
RowOutcome RunRow(const ArchiverCommand& command, const std::string& archive, const std::string& destination,
                  const ExtractLimits& limits, const std::atomic<bool>* stop, std::string& error);
bool MakeFreshFolder(const std::string& folder, std::string& error);

}  // namespace orvane::archivers_detail
