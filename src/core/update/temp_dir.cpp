/*
 * Builds a path inside the private temporary directory from a name.
 */
#include "core/update/temp_dir.h"

namespace orvane {

std::string MakeTempPath(std::string_view name, std::string* error) {
  std::string dir = PrivateTempDir(error);
  // An unusable directory gives an empty result, with error already set by PrivateTempDir. The
  // directory ends in a separator, so name is appended with nothing between.
  if (dir.empty()) return dir;
  return dir + std::string(name);
}

}  // namespace orvane
