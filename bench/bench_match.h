// Whether a decoder's output is the expected content.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace qrbench {

// The bytes read as text of the named character set, in UTF-8; nullopt when
// they are not valid in that set.
inline std::optional<std::string> as_utf8(std::string_view bytes, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(bytes.data());
  size_t src_left = bytes.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  const bool ok = rc != static_cast<size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

enum class Match { kExact, kSameText, kWrong };

// Exact when the bytes are equal. The same text when one side, read in
// Latin-1, Shift JIS or GB 18030, gives the other side's UTF-8 text: decoders
// differ in whether they hand out raw bytes or converted text.
inline Match compare_output(const std::string& decoded, const std::string& expected) {
  if (decoded == expected) return Match::kExact;
  for (const char* charset : {"ISO-8859-1", "SHIFT_JIS", "GB18030"}) {
    if (as_utf8(decoded, charset) == expected || as_utf8(expected, charset) == decoded) {
      return Match::kSameText;
    }
  }
  return Match::kWrong;
}

}  // namespace qrbench
