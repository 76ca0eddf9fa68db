/*
 * Converts bytes to UTF-8 through iconv and checks whether bytes already are UTF-8. A converter
 * owns one iconv descriptor from open until its destructor closes it. The descriptor keeps its
 * shift state between calls, which is why to_utf8 resets it at the start and flushes it at the
 * end.
 */
#include "charset.h"

#include <cerrno>
#include <cstdint>

namespace qrscan_cli {

std::unique_ptr<CharsetConverter> CharsetConverter::open(const std::string& from) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::unique_ptr<CharsetConverter>(new CharsetConverter(cd));
}

CharsetConverter::~CharsetConverter() { iconv_close(cd_); }

bool CharsetConverter::to_utf8(std::string_view in, std::string* out) {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  out->assign(in.size() * 2 + 16, '\0');
  // iconv's interface takes non-const input though it never writes it.
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  size_t used = 0;
  bool flushing = false;
  for (;;) {
    char* dst = out->data() + used;
    size_t dst_left = out->size() - used;
    const size_t rc = flushing ? iconv(cd_, nullptr, nullptr, &dst, &dst_left)
                               : iconv(cd_, &src, &src_left, &dst, &dst_left);
    // Updated before rc is looked at: on E2BIG iconv has already advanced src and written part of
    // the output, so the retry with a doubled buffer carries on from there.
    used = out->size() - dst_left;
    if (rc != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // a stateful set may still owe a closing sequence
      continue;
    }
    if (errno != E2BIG) return false;  // EILSEQ or EINVAL: not text of that set
    out->resize(out->size() * 2);
  }
  out->resize(used);
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    int length = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07u, minimum = 0x10000;
    } else {
      return false;
    }
    // A character cut off by the end of the input is invalid, and the loop below must not read
    // past that end.
    if (bytes.size() - i < static_cast<size_t>(length)) return false;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // The bit patterns alone let wrong forms through: C0 AF yields 0x2F, below the two-byte
    // minimum of 0x80, and ED A0 80 yields 0xD800, a surrogate.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

}  // namespace qrscan_cli
