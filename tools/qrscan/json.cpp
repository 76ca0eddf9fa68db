/*
 * Builds the JSON text for one result by appending to a string, with no JSON library. json_line
 * writes the path and the outcome, then takes the fields of the one symbol, or of each symbol in
 * turn, from symbol_fields. Text from outside passes through json_quote, which yields valid UTF-8
 * whatever the bytes, while base64_encode carries the exact bytes beside it. Nothing is kept
 * between calls except what the converter passed in holds.
 */
#include "json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "charset.h"

namespace qrscan_cli {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Length of the UTF-8 sequence starting at bytes[i], or 0 when none starts there.
size_t utf8_sequence_length(std::string_view bytes, size_t i) {
  const auto lead = static_cast<uint8_t>(bytes[i]);
  size_t length = lead < 0x80             ? 1
                  : (lead & 0xE0) == 0xC0 ? 2
                  : (lead & 0xF0) == 0xE0 ? 3
                  : (lead & 0xF8) == 0xF0 ? 4
                                          : 0;
  // The size is checked before the substring is validated, so a sequence cut off by the end of the
  // text counts as malformed. For E2 82 AC the lead gives length 3 and all three bytes must be
  // there.
  if (length == 0 || bytes.size() - i < length) return 0;
  return is_valid_utf8(bytes.substr(i, length)) ? length : 0;
}

std::string number(double value, const char* format) {
  // JSON has no way to write NaN or infinity, so null stands in for them.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string point(const float xy[2]) {
  return "[" + number(xy[0], "%.2f") + "," + number(xy[1], "%.2f") + "]";
}

const char* level_name(int level) {
  switch (level) {
    case 0:
      return "\"L\"";
    case 1:
      return "\"M\"";
    case 2:
      return "\"Q\"";
    case 3:
      return "\"H\"";
    default:
      return "null";
  }
}

}  // namespace

// Each three bytes become four characters of six bits. "Man" is 0x4D616E, which splits into 19,
// 22, 5 and 46 and gives "TWFu". The casts to uint8_t matter where char is signed: a byte above
// 0x7F would otherwise spread its sign into the upper bits of v.
std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One or two bytes are left over and are padded to a full group: "M" gives "TQ==" and "Ma" gives
  // "TWE=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Steps over a single byte, so a valid character right after a broken one is not lost. The
      // cut sequence E2 82 therefore gives two replacement characters.
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// The fields of one symbol, each led by a comma.
std::string symbol_fields(const std::string& bytes, const QrDecodeDetails& d,
                          CharsetConverter* converter) {
  std::string line;
  std::string converted;
  // With a converter, a failed conversion gives null even when the bytes happen to be valid UTF-8,
  // because the next branch asks for no converter. converted is read only after success, since its
  // content is unspecified otherwise.
  if (converter != nullptr && converter->to_utf8(bytes, &converted)) {
    line += ",\"text\":" + json_quote(converted);
  } else if (converter == nullptr && is_valid_utf8(bytes)) {
    line += ",\"text\":" + json_quote(bytes);
  } else {
    line += ",\"text\":null";
  }
  line += ",\"base64\":\"" + base64_encode(bytes) + "\"";
  line += ",\"length\":" + std::to_string(bytes.size());
  line += ",\"version\":" + std::to_string(d.version);
  line += std::string(",\"level\":") + level_name(d.ec_level);
  line += ",\"mask\":" + std::to_string(d.mask);
  line += ",\"finders\":{\"top_left\":" + point(d.finder_top_left) +
          ",\"bottom_left\":" + point(d.finder_bottom_left) +
          ",\"top_right\":" + point(d.finder_top_right) + "}";
  line += ",\"corners\":[" + point(d.corners[0]) + "," + point(d.corners[1]) + "," +
          point(d.corners[2]) + "," + point(d.corners[3]) + "]";
  line += ",\"module_size\":" + number(d.module_size, "%.3f");
  line += ",\"erased_modules\":" + std::to_string(d.erased_modules);
  line += d.deskewed ? ",\"deskewed\":true" : ",\"deskewed\":false";
  line += ",\"eci\":" + (d.eci < 0 ? std::string("null") : std::to_string(d.eci));
  if (d.structured_append) {
    line += ",\"structured_append\":{\"position\":" + std::to_string(d.sa_position) +
            ",\"total\":" + std::to_string(d.sa_total) +
            ",\"parity\":" + std::to_string(d.sa_parity) + "}";
  } else {
    line += ",\"structured_append\":null";
  }
  line += std::string(",\"fnc1\":") + (d.fnc1 == 1   ? "\"first\""
                                       : d.fnc1 == 2 ? "\"second\""
                                                     : "null");
  // The application value is written only for the second FNC1 mode and is null otherwise, so the
  // key is present either way.
  line += ",\"fnc1_application\":" +
          (d.fnc1 == 2 ? std::to_string(d.fnc1_application) : std::string("null"));
  return line;
}

}  // namespace

std::string json_line(const FileResult& result, CharsetConverter* converter) {
  std::string line = "{\"path\":" + json_quote(result.path);
  // json_quote has replaced the malformed bytes of such a path, so the exact name can be recovered
  // only from this extra field.
  if (!is_valid_utf8(result.path))
    line += ",\"path_base64\":\"" + base64_encode(result.path) + "\"";
  line += result.ok ? ",\"ok\":true" : ",\"ok\":false";
  if (!result.ok) {
    line += ",\"reason\":" + json_quote(result.reason);
    line += std::string(",\"code\":\"") + qr_status_code(result.status) + "\"";
    // A failed picture still carries count and symbols under --all, so a consumer can loop over
    // the array without testing ok first.
    if (result.all) line += ",\"count\":0,\"symbols\":[]";
  } else if (result.all) {
    line += ",\"count\":" + std::to_string(result.symbols.size()) + ",\"symbols\":[";
    for (size_t i = 0; i < result.symbols.size(); ++i) {
      const std::string fields =
          symbol_fields(result.symbols[i].bytes, result.symbols[i].details, converter);
      // symbol_fields starts with a comma, right after "ok" but wrong at the start of an object;
      // substr(1) drops it.
      line += (i == 0 ? "{" : ",{") + fields.substr(1) + "}";
    }
    line += "]";
  } else {
    line += symbol_fields(result.bytes, result.details, converter);
  }
  line += ",\"ms\":" + number(result.milliseconds, "%.3f") + "}";
  return line;
}

}  // namespace qrscan_cli
