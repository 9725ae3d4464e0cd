// The descriptor text decoder of the eject scan.
#include <gtest/gtest.h>

#include <vector>

#include "core/device/eject.h"

namespace orvane {
namespace {

TEST(DecodeDescriptorText, PlainHexAndRejectedTexts) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"4a4b", "JK"},                              // hexadecimal pairs
      {"4142zz", "4142zz"},                        // not hexadecimal after all: read plainly
      {"vorthel ", "vorthel"},                     // the padded vendor field, trimmed
      {"VORTHEL ", "VORTHEL"},
      {"  vorthel\t", ""},                         // a tab is not printable in the plain reading
      {"  vorthel  ", "vorthel"},                  // leading blanks count as hex zeros until 'v'
      {"766f727468656c20", "vorthel"},             // the same word in hex pairs
      {"4a4", "J"},                                // the incomplete last pair is dropped
      {"4a004b", "J"},                             // a zero byte ends the text
      {"0a", "0a"},                                // a control character is no hex result
      {std::string("vort\x01" "el"), ""},          // a non-printable character: empty
      {std::string("abc\x80"), ""},                // 8-bit bytes are not printable either
      {"", ""},
      {"   ", ""},                                 // blanks are zeros: an empty text
      {std::string("vorthel\0junk", 12), "vorthel"},  // the text ends at its zero
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeDescriptorText(c.text), c.expected) << "text: " << c.text;
}

TEST(DecodeDescriptorText, NeverLongerThanTheBuffer) {
  EXPECT_EQ(DecodeDescriptorText(std::string(300, 'q')), std::string(kDescriptorTextBuffer - 1, 'q'));
  std::string hex;
  for (int i = 0; i < 200; ++i) hex += "41";
  EXPECT_EQ(DecodeDescriptorText(hex), std::string(kDescriptorTextBuffer - 1, 'A'));
}

TEST(DecodeDescriptorString, OffsetsInsideAndOutsideTheDescriptor) {
  std::vector<uint8_t> d(40, 0);
  const char vendor[] = "vorthel ";
  std::copy(vendor, vendor + 8, d.begin() + 20);
  EXPECT_EQ(DecodeDescriptorString(d, 20), "vorthel");
  EXPECT_EQ(DecodeDescriptorString(d, 0), "");   // no vendor text
  EXPECT_EQ(DecodeDescriptorString(d, -4), "");
  EXPECT_EQ(DecodeDescriptorString(d, 40), "");  // past the end
  EXPECT_EQ(DecodeDescriptorString(d, 1000), "");
  // A text that runs to the end without a terminator stops there.
  std::vector<uint8_t> unterminated = {0, 'J', 'K'};
  EXPECT_EQ(DecodeDescriptorString(unterminated, 1), "JK");
}

}  // namespace
}  // namespace orvane
