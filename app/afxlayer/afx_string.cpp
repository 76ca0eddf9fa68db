// 8-bit strings in the locale's character set, and their way to and from Qt.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "afx_qt.h"
#include "afxwin.h"

namespace {

// Converts text between the locale's code page, which CString holds, and the UTF-8 that leads to
// and from QString. The conversions by character set meet in AfxConvertCharset, which replaces
// what it cannot convert by a marker instead of failing. AfxToQString, AfxFromQString and
// CString::FromUtf8 ask AfxGetCodePage for the code page on each call, so the locale has to be set
// before them.
std::string lower_case(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return lower;
}

bool is_utf8_charset(std::string_view name) {
  const std::string lower = lower_case(name);
  return lower == "utf-8" || lower == "utf8";
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(m_cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

}  // namespace

// Plain ASCII, which the C locale reports, is widened to UTF-8: ASCII bytes stay the same and
// other characters can still be held.
std::string AfxGetCodePage() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

std::string AfxConvertCharset(std::string_view bytes, const char* from, const char* to) {
  if (bytes.empty()) return {};
  Iconv cd(to, from);
  if (!cd.ok()) {
    // An unknown character set: keep ASCII, mark the rest.
    std::string out;
    for (char c : bytes) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return out;
  }
  const bool utf8_source = is_utf8_charset(from);
  const char* const bad_input = is_utf8_charset(to) ? "\xEF\xBF\xBD" : "?";  // U+FFFD

  std::string out;
  // Four output bytes per input byte plus slack; if that is still too little, iconv stops with
  // E2BIG and the loop goes on with an emptied chunk.
  std::string chunk(4 * bytes.size() + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = chunk.data();
    std::size_t dst_left = chunk.size();
    const std::size_t rc = iconv(cd.get(), &in, &in_left, &dst, &dst_left);
    // Kept before the result is looked at, since the bytes converted ahead of an error are valid
    // output.
    out.append(chunk.data(), chunk.size() - dst_left);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: an invalid or unrepresentable sequence, or one cut short at the end.
    // In a UTF-8 source a valid sequence that the target cannot hold becomes one '?'.
    std::size_t skip = 1;
    bool representable_elsewhere = false;
    if (utf8_source) {
      const std::size_t n = utf8_sequence_length(static_cast<unsigned char>(*in));
      // A sequence is skipped whole only if it is complete. The euro sign, E2 82 AC, to a target
      // without it gives one '?'; a lone E2 82 at the end gives two markers, one for each byte.
      if (n > 1 && n <= in_left) {
        bool valid = true;
        for (std::size_t k = 1; k < n; ++k) {
          valid = valid && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80;
        }
        if (valid) {
          skip = n;
          representable_elsewhere = true;
        }
      }
    }
    out += representable_elsewhere ? "?" : bad_input;
    in += skip;
    in_left -= skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state.
  char* dst = chunk.data();
  std::size_t dst_left = chunk.size();
  iconv(cd.get(), nullptr, nullptr, &dst, &dst_left);
  out.append(chunk.data(), chunk.size() - dst_left);
  return out;
}

CString CString::FromUtf8(std::u8string_view text) {
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
  const std::string converted = AfxConvertCharset(bytes, "UTF-8", AfxGetCodePage().c_str());
  return CString(converted.c_str(), static_cast<int>(converted.size()));
}

QString AfxDecodeText(std::string_view bytes, const char* charset) {
  return QString::fromStdString(AfxConvertCharset(bytes, charset, "UTF-8"));
}

// Lossy where the character set lacks a character: it becomes '?', so decoding does not bring the
// text back.
std::string AfxEncodeText(const QString& text, const char* charset) {
  return AfxConvertCharset(text.toStdString(), "UTF-8", charset);
}

QString AfxToQString(const CString& text) {
  return AfxDecodeText(text.Bytes(), AfxGetCodePage().c_str());
}

CString AfxFromQString(const QString& text) {
  const std::string bytes = AfxEncodeText(text, AfxGetCodePage().c_str());
  return CString(bytes.c_str(), static_cast<int>(bytes.size()));
}

// Takes UTF-8 straight to Qt, so template text does not depend on the code page.
QString AfxFromUtf8(const char8_t* text) {
  return QString::fromUtf8(reinterpret_cast<const char*>(text));
}
