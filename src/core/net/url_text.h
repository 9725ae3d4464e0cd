// A URL may carry a user name and password ("http://user:pass@host/..."): the
// downloader uses them, but nothing printed, shown or kept in the update
// history may repeat them.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// `url` without the "user:pass@" (or "user@") part of its authority; any
// other text, and a URL without credentials, unchanged. A text without a
// scheme is taken as the downloader takes it (as if "http://" came first).
std::string UrlWithoutCredentials(std::string_view url);

}  // namespace orvane
