// Text between the code page and the screen.
#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>

#include "afx_qt.h"
#include "afxwin.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  const char* charset;
  const char8_t* expected;
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeText : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText, ShowsTheCharactersOfTheCharset) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(AfxDecodeText(c.bytes, c.charset), AfxFromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeText,
    testing::Values(
        // GB 2312 Hanzi as the decoder hands them over.
        DecodeCase{"gb2312_under_gbk", "\xC4\xE3\xBA\xC3", "GBK", u8"你好"},
        DecodeCase{"gb2312_under_gb2312", "\xBD\xE2\xC2\xEB", "GB2312", u8"解码"},
        // The same bytes elsewhere show as that set's characters.
        DecodeCase{"gb2312_under_latin1", "\xC4\xE3\xBA\xC3", "ISO-8859-1", u8"ÄãºÃ"},
        // Not UTF-8: every bad byte is marked, the text around survives.
        DecodeCase{"gb2312_under_utf8", "a\xC4\xE3\xBA\xC3z", "UTF-8",
                   u8"a\uFFFD\uFFFD\uFFFD\uFFFDz"},
        DecodeCase{"cut_short_sequence", "ok\xE4\xBD", "UTF-8", u8"ok\uFFFD\uFFFD"},
        DecodeCase{"utf8", "\xE4\xBD\xA0\xE5\xA5\xBD", "UTF-8", u8"你好"},
        DecodeCase{"ascii_anywhere", "Hello 123", "GBK", u8"Hello 123"},
        DecodeCase{"empty", "", "GBK", u8""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  const char8_t* text;
  const char* charset;
  std::string expected;
  friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class EncodeText : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeText, WritesTheCharsetsBytes) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(AfxEncodeText(AfxFromUtf8(c.text), c.charset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, EncodeText,
    testing::Values(EncodeCase{"gbk", u8"解码失败", "GBK", "\xBD\xE2\xC2\xEB\xCA\xA7\xB0\xDC"},
                    EncodeCase{"gbk_caption", u8"讯息", "GBK", "\xD1\xB6\xCF\xA2"},
                    EncodeCase{"utf8", u8"讯息", "UTF-8", "\xE8\xAE\xAF\xE6\x81\xAF"},
                    // One '?' per character the set cannot hold, whatever its UTF-8 length.
                    EncodeCase{"unrepresentable", u8"a解b码", "ISO-8859-1", "a?b?"},
                    EncodeCase{"emoji_in_gbk", u8"x\U0001F600y", "GBK", "x?y"}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// Sets LC_CTYPE for one test and puts the previous one back.
class CtypeLocale {
 public:
  explicit CtypeLocale(const char* name) : m_previous(std::setlocale(LC_CTYPE, nullptr)) {
    m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CtypeLocale() { std::setlocale(LC_CTYPE, m_previous.c_str()); }
  bool ok() const { return m_ok; }

 private:
  std::string m_previous;
  bool m_ok = false;
};

TEST(CodePage, IsUtf8InTheCLocale) {
  CtypeLocale c("C");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(AfxGetCodePage(), "UTF-8");
  // Texts written in UTF-8 then pass unchanged.
  EXPECT_EQ(CString::FromUtf8(u8"讯息").Bytes(), "\xE8\xAE\xAF\xE6\x81\xAF");
}

TEST(CodePage, FollowsTheLocalesCharset) {
  CtypeLocale utf8("C.UTF-8");
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(AfxGetCodePage(), "UTF-8");
  const CString text("\xE4\xBD\xA0\xE5\xA5\xBD");
  EXPECT_EQ(AfxToQString(text), AfxFromUtf8(u8"你好"));
  EXPECT_EQ(AfxFromQString(AfxFromUtf8(u8"你好")), text);
}

TEST(CString, HoldsZeroTerminatedBytes) {
  const char buffer[] = {'a', 'b', '\0', 'c', '\0'};
  CString s;
  s = buffer;  // a zero byte ends the text
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(s, "ab");
  s = nullptr;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(CString(nullptr).GetLength(), 0);
  EXPECT_EQ(CString("xyz", 2), "xy");
}

}  // namespace
