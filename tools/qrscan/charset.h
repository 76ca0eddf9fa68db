// Conversion of decoded bytes from a named character set to UTF-8 (iconv).
#pragma once

#include <iconv.h>

#include <memory>
#include <string>
#include <string_view>

namespace qrscan_cli {

class CharsetConverter {
 public:
  // Null when the system knows no conversion from the named set to UTF-8.
  static std::unique_ptr<CharsetConverter> open(const std::string& from);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // Converts the whole of in; false (out unspecified) when in is not valid in
  // the source set or ends inside a character. One thread at a time.
  bool to_utf8(std::string_view in, std::string* out);

 private:
  explicit CharsetConverter(iconv_t cd) : cd_(cd) {}
  iconv_t cd_;
};

// True when bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace qrscan_cli
