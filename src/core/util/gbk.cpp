/*
 * Cuts a fixed-size text field at its first zero byte, or keeps it whole.
 */
#include "core/util/gbk.h"

namespace orvane {

std::string_view ZeroTerminated(std::string_view field) {
  const size_t end = field.find('\0');
  return end == std::string_view::npos ? field : field.substr(0, end);
}

}  // namespace orvane
