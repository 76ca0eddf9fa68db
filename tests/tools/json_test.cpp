/*
 * Checks the JSON lines written for decode results by reading them back with a separate parser
 * instead of comparing strings. The base64 encoder and that parser have tests of their own, since
 * the others use both to judge the output. A result usually comes from decoded_result, becomes a
 * line in json_line and is read by parse_line. The tests then look up keys: a null pointer means
 * the key is absent, while kind kNull means it is there without a value.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "charset.h"
#include "json_check.h"

namespace {

using qrscan_cli::base64_encode;
using qrscan_cli::FileResult;
using qrscan_cli::json_line;
using qrscan_cli::json_quote;
using qrtest::JsonParser;
using qrtest::JsonValue;

TEST(Base64, MatchesTheStandardVectors) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  // c.in ends at its first zero byte, so the binary inputs below are built with an explicit
  // length. Worked case: "f" is 0x66, whose bits split into 011001 and 10, padded to 100000; these
  // are 25 and 32, hence Z and g, then two pad signs.
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
  // Bytes above 0x7F and zero bytes are data like any other.
  EXPECT_EQ(base64_encode(std::string("\xFF\x00\xFE", 3)), "/wD+");
  EXPECT_EQ(base64_encode(std::string("\x00", 1)), "AA==");
}

// The checker below judges the reader's lines; it must itself tell good JSON
// from bad, or the tests built on it prove nothing.
TEST(JsonChecker, RejectsWhatJsonForbids) {
  const char* good[] = {R"({"a":[1,-2.5e3,true,false,null],"b":"\u00e9\n"})", "[]", "\"x\""};
  for (const char* text : good) EXPECT_TRUE(JsonParser::parse(text).has_value()) << text;
  // Each entry breaks one rule: a trailing comma, nan, a raw tab inside a string, an \x escape,
  // text after the value, overlong UTF-8, a byte UTF-8 never uses, a leading zero, a missing
  // colon.
  const std::string bad[] = {"{\"a\":1,}", "{\"a\":nan}", "\"tab\there\"",
                             "\"\\x41\"",  "{\"a\":1} x", "\"\xC0\xAF\"",
                             "\"\xFF\"",   "01",          "{\"a\" 1}"};
  for (const std::string& text : bad) EXPECT_FALSE(JsonParser::parse(text).has_value()) << text;
}

struct QuoteCase {
  std::string in;
  std::string decoded;  // what a JSON reader gets back
};

// gtest finds this through argument-dependent lookup and shows the input with its control bytes
// escaped when a case fails.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.in); }

class JsonQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuote, GivesWellFormedJsonThatReadsBackAsMeant) {
  const std::string quoted = json_quote(GetParam().in);
  const auto value = JsonParser::parse(quoted);
  ASSERT_TRUE(value.has_value()) << quoted;
  ASSERT_EQ(value->kind, JsonValue::Kind::kString);
  EXPECT_EQ(value->text, GetParam().decoded);
}

// Stray bytes are replaced one by one. E7 82 is a three-byte character cut short and gives two
// U+FFFD; ED A0 80 would encode a surrogate and gives three. In 93 5F only the 93 is stray, and 5F
// stays an underscore.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonQuote,
    ::testing::Values(QuoteCase{"plain", "plain"}, QuoteCase{"a\"b\\c", "a\"b\\c"},
                      QuoteCase{"line\nnext\ttab\r", "line\nnext\ttab\r"},
                      QuoteCase{std::string("nul\0x\x01\x1f\x7f", 9),
                                std::string("nul\0x\x01\x1f\x7f", 9)},
                      QuoteCase{"\xE7\x82\xB9 \xF0\x9F\x98\x80", "\xE7\x82\xB9 \xF0\x9F\x98\x80"},
                      // Not UTF-8: each stray byte becomes U+FFFD.
                      QuoteCase{"\x93\x5F", "\xEF\xBF\xBD_"},
                      QuoteCase{"a\xE7\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
                      QuoteCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));

// Builds a successful result whose fractions, such as 10.5 and 20.25, are exact in binary, so the
// floats equal the double literals they are compared with. Structured append, FNC1 and deskewed
// keep their defaults, which must come out as null, null and false.
FileResult decoded_result(std::string bytes) {
  FileResult r;
  r.path = "dir/pic.png";
  r.ok = true;
  r.bytes = std::move(bytes);
  r.details.version = 7;
  r.details.ec_level = 2;
  r.details.mask = 5;
  r.details.finder_top_left[0] = 10.5f;
  r.details.finder_top_left[1] = 20.25f;
  r.details.finder_bottom_left[0] = 10.5f;
  r.details.finder_bottom_left[1] = 120.0f;
  r.details.finder_top_right[0] = 110.0f;
  r.details.finder_top_right[1] = 20.0f;
  r.details.module_size = 3.5f;
  r.details.erased_modules = 4;
  r.details.eci = -1;
  r.milliseconds = 1.25;
  return r;
}

JsonValue parse_line(const std::string& line) {
  const auto value = JsonParser::parse(line);
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and this
  // function has to return one. A line that does not parse yields a default JsonValue.
  EXPECT_TRUE(value.has_value()) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one object per line";
  return value.value_or(JsonValue{});
}

TEST(JsonLine, DecodedResultCarriesEveryField) {
  const JsonValue v = parse_line(json_line(decoded_result("Hi \"there\""), nullptr));
  ASSERT_EQ(v.kind, JsonValue::Kind::kObject);
  EXPECT_EQ(v.find("path")->text, "dir/pic.png");
  EXPECT_TRUE(v.find("ok")->boolean);
  // A success has no reason key at all, while eci and the others without a value further down stay
  // present as null.
  EXPECT_EQ(v.find("reason"), nullptr);
  EXPECT_EQ(v.find("text")->text, "Hi \"there\"");
  EXPECT_EQ(v.find("base64")->text, base64_encode("Hi \"there\""));
  EXPECT_EQ(v.find("version")->number, 7);
  EXPECT_EQ(v.find("level")->text, "Q");
  EXPECT_EQ(v.find("mask")->number, 5);
  const JsonValue* finders = v.find("finders");
  ASSERT_NE(finders, nullptr);
  ASSERT_EQ(finders->find("top_left")->items.size(), 2u);
  EXPECT_DOUBLE_EQ(finders->find("top_left")->items[1].number, 20.25);
  EXPECT_DOUBLE_EQ(finders->find("bottom_left")->items[1].number, 120.0);
  EXPECT_DOUBLE_EQ(finders->find("top_right")->items[0].number, 110.0);
  EXPECT_DOUBLE_EQ(v.find("module_size")->number, 3.5);
  EXPECT_EQ(v.find("erased_modules")->number, 4);
  EXPECT_FALSE(v.find("deskewed")->boolean);
  EXPECT_EQ(v.find("eci")->kind, JsonValue::Kind::kNull);
  EXPECT_EQ(v.find("structured_append")->kind, JsonValue::Kind::kNull);
  EXPECT_EQ(v.find("fnc1")->kind, JsonValue::Kind::kNull);
  EXPECT_DOUBLE_EQ(v.find("ms")->number, 1.25);
}

TEST(JsonLine, ReportsEciStructuredAppendAndFnc1) {
  FileResult r = decoded_result("x");
  r.details.eci = 26;
  r.details.structured_append = 1;
  r.details.sa_position = 2;
  r.details.sa_total = 4;
  r.details.sa_parity = 0x5A;
  r.details.fnc1 = 2;
  r.details.fnc1_application = 37;
  r.details.deskewed = 1;
  const JsonValue v = parse_line(json_line(r, nullptr));
  EXPECT_EQ(v.find("eci")->number, 26);
  const JsonValue* sa = v.find("structured_append");
  ASSERT_EQ(sa->kind, JsonValue::Kind::kObject);
  EXPECT_EQ(sa->find("position")->number, 2);
  EXPECT_EQ(sa->find("total")->number, 4);
  EXPECT_EQ(sa->find("parity")->number, 0x5A);
  EXPECT_EQ(v.find("fnc1")->text, "second");
  EXPECT_EQ(v.find("fnc1_application")->number, 37);
  EXPECT_TRUE(v.find("deskewed")->boolean);

  // Only fnc1 changes. fnc1_application still holds 37, so the null below shows that a leftover
  // number is not written for the first position.
  r.details.fnc1 = 1;
  const JsonValue first = parse_line(json_line(r, nullptr));
  EXPECT_EQ(first.find("fnc1")->text, "first");
  EXPECT_EQ(first.find("fnc1_application")->kind, JsonValue::Kind::kNull);
}

TEST(JsonLine, BytesThatAreNotUtf8HaveNoTextButFullBase64) {
  // The length is passed because the data holds a zero byte. 0x93 has the form of a UTF-8
  // continuation byte and cannot start a character, so there is no text, yet base64 and length
  // still cover all four bytes.
  const std::string shift_jis("\x93\x5F\x00\xE0", 4);
  const JsonValue v = parse_line(json_line(decoded_result(shift_jis), nullptr));
  EXPECT_EQ(v.find("text")->kind, JsonValue::Kind::kNull);
  EXPECT_EQ(v.find("base64")->text, base64_encode(shift_jis));
  EXPECT_EQ(v.find("length")->number, 4);
}

TEST(JsonLine, ConvertedTextWhenAnEncodingIsGiven) {
  auto converter = qrscan_cli::CharsetConverter::open("SHIFT_JIS");
  ASSERT_NE(converter, nullptr);
  const std::string bytes("\x93\x5F", 2);  // one Kanji
  const JsonValue v = parse_line(json_line(decoded_result(bytes), converter.get()));
  EXPECT_EQ(v.find("text")->text, "\xE7\x82\xB9");
  EXPECT_EQ(v.find("base64")->text, base64_encode(bytes));
  // Bytes that are not of that set give no text rather than a wrong one.
  const JsonValue bad = parse_line(json_line(decoded_result("\x81"), converter.get()));
  // In Shift_JIS 0x81 is the first half of a two-byte character, so the input ends inside it and
  // the conversion fails.
  EXPECT_EQ(bad.find("text")->kind, JsonValue::Kind::kNull);
}

TEST(JsonLine, FailureAndOddPathsStayWellFormed) {
  FileResult r;
  // JSON can escape the quote, backslash and newline, but the lone FF byte is not UTF-8 and has no
  // exact form in a JSON string.
  r.path = "we\"ird\\\n\xFFname.png";
  r.reason = "cannot open: No such file or directory";
  r.milliseconds = 0.5;
  const JsonValue v = parse_line(json_line(r, nullptr));
  EXPECT_FALSE(v.find("ok")->boolean);
  EXPECT_EQ(v.find("reason")->text, r.reason);
  EXPECT_EQ(v.find("text"), nullptr);
  // The path cannot be told exactly as JSON text, so it comes in base64 too.
  EXPECT_EQ(v.find("path_base64")->text, base64_encode(r.path));
}

TEST(JsonLine, NumbersThatAreNotFiniteBecomeNull) {
  FileResult r = decoded_result("x");
  r.details.module_size = std::numeric_limits<float>::quiet_NaN();
  // The null must take the place of the infinite coordinate in the array, so that index 0 still
  // means the first coordinate.
  r.details.finder_top_left[0] = std::numeric_limits<float>::infinity();
  const JsonValue v = parse_line(json_line(r, nullptr));
  EXPECT_EQ(v.find("module_size")->kind, JsonValue::Kind::kNull);
  EXPECT_EQ(v.find("finders")->find("top_left")->items[0].kind, JsonValue::Kind::kNull);
}

}  // namespace
