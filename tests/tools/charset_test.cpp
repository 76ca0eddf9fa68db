#include "charset.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using qrscan_cli::CharsetConverter;
using qrscan_cli::is_valid_utf8;

TEST(Utf8Check, AcceptsWellFormedAndRejectsTheRest) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {std::string("\0", 1), true},
      {"\xC3\xA9", true},          // é
      {"\xE7\x82\xB9", true},      // 点
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xC3", false},             // cut short
      {"\xE7\x82", false},
      {"\x80", false},                  // continuation without a lead
      {"\xC0\xAF", false},              // overlong '/'
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"\x93\x5F", false},              // Shift JIS
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

struct ConversionCase {
  const char* charset;
  std::string in;
  std::string utf8;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.charset; }

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesUtf8) {
  auto converter = CharsetConverter::open(GetParam().charset);
  ASSERT_NE(converter, nullptr);
  std::string out = "left over";
  ASSERT_TRUE(converter->to_utf8(GetParam().in, &out));
  EXPECT_EQ(out, GetParam().utf8);
  // A second use starts from a clean state.
  ASSERT_TRUE(converter->to_utf8(GetParam().in, &out));
  EXPECT_EQ(out, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, Conversion,
    ::testing::Values(ConversionCase{"SHIFT_JIS", "\x93\x5F\x82\xA0", "\xE7\x82\xB9\xE3\x81\x82"},
                      ConversionCase{"GB2312", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
                      ConversionCase{"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
                      ConversionCase{"UTF-8", "", ""},
                      // Longer than the first output guess, so the buffer must grow.
                      ConversionCase{"ISO-8859-1", std::string(300, '\xE9'),
                                     [] {
                                       std::string s;
                                       for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
                                       return s;
                                     }()},
                      // A stateful set: the shift sequences must not leak into the text.
                      ConversionCase{"ISO-2022-JP", "\x1B$B0!\x1B(Bx",
                                     "\xE4\xBA\x9C"
                                     "x"}));

TEST(Conversion, RefusesBytesNotOfTheSet) {
  auto converter = CharsetConverter::open("SHIFT_JIS");
  ASSERT_NE(converter, nullptr);
  std::string out;
  EXPECT_FALSE(converter->to_utf8("\x93", &out));      // ends inside a character
  EXPECT_FALSE(converter->to_utf8("\x81\x20", &out));  // no such pair
  EXPECT_TRUE(converter->to_utf8("\x93\x5F", &out));   // and it recovers
  EXPECT_EQ(out, "\xE7\x82\xB9");
}

TEST(Conversion, UnknownSetIsRefused) {
  EXPECT_EQ(CharsetConverter::open("NO-SUCH-SET-9"), nullptr);
}

}  // namespace
