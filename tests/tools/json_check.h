// A strict JSON reader for checking the reader's output in tests: rejects
// anything RFC 8259 does not allow (bare control characters, bad escapes,
// invalid UTF-8, trailing text) and gives back the parsed value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrtest {

// One parsed value of any kind. The kind field tells which of the others holds the content; the
// rest keep their defaults. A fresh value is null, which the parser relies on.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;
  // Object members in order: names[k] names values[k]. Two vectors, since
  // std::pair needs complete types, and JsonValue is not complete here.
  std::vector<std::string> names;
  std::vector<JsonValue> values;

  // Gives the first member with this key, so a later duplicate is kept in the vectors but not
  // found here. The result is null when the key is absent or the value is not an object. The
  // pointer leads into this value and lasts only as long as it does.
  const JsonValue* find(const std::string& key) const {
    for (size_t k = 0; k < names.size(); ++k) {
      if (names[k] == key) return &values[k];
    }
    return nullptr;
  }
};

// A recursive descent parser whose methods share one cursor, at_. Each parsing method returns
// false on bad input and may leave the cursor midway, since the failure is passed up and ends the
// parse. The exception is literal, which moves only on a match and so can be used to try
// alternatives.
class JsonParser {
 public:
  static std::optional<JsonValue> parse(std::string_view text) {
    JsonParser parser(text);
    JsonValue value;
    if (!parser.value(&value, 0)) return std::nullopt;
    parser.space();
    // One value and the space around it must use up the whole text, so "1 2" is refused.
    if (parser.at_ != text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonParser(std::string_view text) : s_(text) {}

  void space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
      ++at_;
    }
  }
  bool literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Writes one code point as one to four bytes: 0x20AC becomes E2 82 AC. The caller has already
  // ruled out lone surrogates, and a joined pair cannot exceed 0x10FFFF.
  static void append_utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool hex4(uint32_t* out) {
    // The cursor never passes the end, so this subtraction cannot wrap around.
    if (s_.size() - at_ < 4) return false;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    *out = v;
    return true;
  }
  // Reads a quoted string, used for both keys and values, and appends its decoded content to out,
  // which callers pass in empty.
  bool string(std::string* out) {
    if (!literal("\"")) return false;
    while (at_ < s_.size()) {
      const auto c = static_cast<uint8_t>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        if (at_ >= s_.size()) return false;
        const char e = s_[at_++];
        switch (e) {
          case '"':
            *out += '"';
            break;
          case '\\':
            *out += '\\';
            break;
          case '/':
            *out += '/';
            break;
          case 'b':
            *out += '\b';
            break;
          case 'f':
            *out += '\f';
            break;
          case 'n':
            *out += '\n';
            break;
          case 'r':
            *out += '\r';
            break;
          case 't':
            *out += '\t';
            break;
          case 'u': {
            uint32_t code = 0;
            if (!hex4(&code)) return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
              uint32_t low = 0;
              if (!literal("\\u") || !hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
              return false;
            }
            append_utf8(code, out);
            break;
          }
          default:
            return false;
        }
        continue;
      }
      // One UTF-8 sequence, checked for form.
      size_t length = c < 0x80             ? 1
                      : (c & 0xE0) == 0xC0 ? 2
                      : (c & 0xF0) == 0xE0 ? 3
                      : (c & 0xF8) == 0xF0 ? 4
                                           : 0;
      // Length 0 marks a byte that cannot start a sequence, such as a stray continuation byte. The
      // second test catches a sequence cut off by the end of the text.
      if (length == 0 || s_.size() - at_ < length) return false;
      uint32_t code = length == 1   ? c
                      : length == 2 ? (c & 0x1Fu)
                      : length == 3 ? (c & 0x0Fu)
                                    : (c & 0x07u);
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(s_[at_ + k]);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3Fu);
      }
      // Smallest code point allowed for each length, which refuses overlong forms: C0 AF decodes
      // to 0x2F, below the 0x80 required of two bytes.
      const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
      if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
      }
      out->append(s_.substr(at_, length));
      at_ += length;
    }
    // The text ended before the closing quote.
    return false;
  }
  bool number(double* out) {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    auto digits = [this]() {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ - from;
    };
    const size_t first = at_;
    const size_t whole = digits();
    // A lone zero may start a number, as in "-0.5", but "01" may not. Checking the grammar by hand
    // matters because std::stod alone would also take forms such as "01", "+1" or "inf".
    if (whole == 0 || (whole > 1 && s_[first] == '0')) return false;
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (digits() == 0) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (digits() == 0) return false;
    }
    *out = std::stod(std::string(s_.substr(start, at_ - start)));
    return true;
  }
  bool value(JsonValue* v, int depth) {
    // Bounds the recursion, so deep nesting fails instead of exhausting the stack. The outermost
    // value has depth 0, so a value inside 64 containers passes and one inside 65 does not.
    if (depth > 64) return false;
    space();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      v->kind = JsonValue::Kind::kObject;
      ++at_;
      space();
      // The empty object is handled before the loop. Once past a comma the loop demands another
      // key, so {"a":1,} fails.
      if (literal("}")) return true;
      for (;;) {
        space();
        std::string key;
        if (!string(&key)) return false;
        space();
        if (!literal(":")) return false;
        JsonValue member;
        if (!value(&member, depth + 1)) return false;
        // Both vectors grow together, and only after the whole member has parsed, which keeps
        // names[k] matched with values[k].
        v->names.push_back(std::move(key));
        v->values.push_back(std::move(member));
        space();
        if (literal("}")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '[') {
      v->kind = JsonValue::Kind::kArray;
      ++at_;
      space();
      if (literal("]")) return true;
      for (;;) {
        JsonValue item;
        // A trailing comma fails here: in "[1,]" the recursive call meets the bracket, falls
        // through to number and finds no digits.
        if (!value(&item, depth + 1)) return false;
        v->items.push_back(std::move(item));
        space();
        if (literal("]")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '"') {
      v->kind = JsonValue::Kind::kString;
      return string(&v->text);
    }
    if (literal("true")) {
      v->kind = JsonValue::Kind::kBool;
      v->boolean = true;
      return true;
    }
    if (literal("false")) {
      v->kind = JsonValue::Kind::kBool;
      return true;
    }
    // No kind is set because callers pass a fresh value, which is null already.
    if (literal("null")) return true;
    // Whatever matched nothing above is tried as a number, so a misspelt word such as "nul" is
    // refused there for lack of digits.
    v->kind = JsonValue::Kind::kNumber;
    return number(&v->number);
  }

  // A view, so the text must outlive the parse. The returned value holds its own copies and does
  // not depend on it.
  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace qrtest
