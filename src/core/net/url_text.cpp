#include "core/net/url_text.h"

namespace orvane {

namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

}  // namespace

std::string UrlWithoutCredentials(std::string_view url) {
  // The authority starts after "scheme://"; without a scheme, at the start.
  size_t start = 0;
  if (const size_t colon = url.find("://"); colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) scheme = IsSchemeChar(url[i]);
    if (scheme) start = colon + 3;
  }
  // It ends at the path, query or fragment (a backslash counts as a slash on
  // Windows); its last '@' ends the credentials.
  const size_t end = url.find_first_of("/\\?#", start);
  const std::string_view authority = url.substr(start, end == std::string_view::npos ? end : end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace orvane
