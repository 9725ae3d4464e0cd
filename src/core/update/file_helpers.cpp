/*
 * Matches update files during a FindFiles walk: a regular file whose extension, lowered to ASCII
 * lower case, is the update extension.
 */
#include "core/update/file_helpers.h"

namespace orvane {

int IsUpdateFile(const std::string& path, uint32_t attributes, std::string& result) {
  if (attributes != 0) return 0;  // folders, links and special files
  const size_t dot = path.rfind('.');
  // Without any dot, the whole path is compared, so a bare name "QZV" also matches.
  const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  std::string lower = ext;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (lower != kUpdateFileExtension) return 0;
  result = path;
  return 1;
}

}  // namespace orvane
