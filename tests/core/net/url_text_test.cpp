#include "core/net/url_text.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(UrlWithoutCredentials, DropsUserAndPasswordOnly) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:pass@example.com/a.zip", "http://example.com/a.zip"},
      {"https://user@example.com:8080/a.zip?x=1", "https://example.com:8080/a.zip?x=1"},
      {"http://u:p@ss@example.com", "http://example.com"},  // the last '@' ends them
      {"ftp://:@example.com/", "ftp://example.com/"},
      {"user:pass@example.com/v.txt", "example.com/v.txt"},  // fetched as http://
      {"http://example.com/a@b.zip", "http://example.com/a@b.zip"},  // '@' in the path
      {"http://example.com?to=a@b", "http://example.com?to=a@b"},
      {"http://example.com#a@b", "http://example.com#a@b"},
      {"http://u:p@example.com\\a.zip", "http://example.com\\a.zip"},
      {"http://example.com/a.zip", "http://example.com/a.zip"},
      {"http://user:pa\x1b ss@h/a", "http://h/a"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlWithoutCredentials(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace orvane
