// The --json output: one object per line.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace qrscan_cli {

class CharsetConverter;

std::string base64_encode(std::string_view bytes);

// A JSON string literal (with its quotes). Bytes that are not UTF-8 become
// U+FFFD so the line stays well-formed JSON.
std::string json_quote(std::string_view text);

// One line (without the newline). "text" holds the bytes when they are UTF-8,
// or their conversion when a converter is given and it succeeds, else null;
// "base64" always holds the bytes as decoded. A failure has "reason", the
// library's text, and "code", its stable name. With --all the symbols' fields
// stand in objects of the array "symbols", beside their "count".
std::string json_line(const FileResult& result, CharsetConverter* converter);

}  // namespace qrscan_cli
