#include <gtest/gtest.h>

#include <string>

#include "core/util/terminal_text.h"

namespace orvane {
namespace {

TEST(TerminalSafe, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"http://example.com/a.zip", "http://example.com/a.zip"},
      {"数据更新服务", "数据更新服务"},
      // Clear screen, retitle (OSC ... BEL), cursor moves.
      {"\x1b[2J\x1b]0;pwned\x07", "\\x1B[2J\\x1B]0;pwned\\x07"},
      {"a\r\nb\tc\x7f", "a\\r\\nb\\tc\\x7F"},
      // C1 CSI (U+009B) and a right-to-left override.
      {"x\xc2\x9b" "2Jy", "x\\u009B2Jy"},
      {"a\xe2\x80\xae" "b", "a\\u202Eb"},
      // An isolate, the Arabic letter mark, a line separator.
      {"\xe2\x81\xa6" "a\xd8\x9c" "b\xe2\x80\xa8", "\\u2066a\\u061Cb\\u2028"},
      // Bytes that are not UTF-8: lone continuation, truncated, overlong.
      {"\x80z", "\\x80z"},
      {"\xe4\xb8", "\\xE4\\xB8"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      // A backslash cannot pass for one of our escapes.
      {"\\x1B", "\\\\x1B"},
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalSafe(c.in), c.out) << c.in;
}

TEST(TerminalSafe, KeepsLineBreaksOfMessagesWhenAsked) {
  EXPECT_EQ(TerminalSafe("one\ntwo\x1b", true), "one\ntwo\\x1B");
}

TEST(JsonTerminalSafe, EscapesC1AndDelInsideStringsOnly) {
  EXPECT_EQ(JsonTerminalSafe("{\"a\": \"x\xc2\x9by\x7f\", \"b\": \"中\"}"),
            "{\"a\": \"x\\u009By\\u007F\", \"b\": \"中\"}");
}

}  // namespace
}  // namespace orvane
