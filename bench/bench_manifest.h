// manifest.tsv: one picture per line, "path<TAB>expected bytes in hex<TAB>category",
// the path relative to the manifest's folder.
#pragma once

#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qrbench {

struct ManifestEntry {
  std::string path;      // relative to the folder
  std::string expected;  // the bytes
  std::string category;
};

struct Manifest {
  std::vector<ManifestEntry> entries;
  std::vector<std::string> problems;  // "line N: why", for lines that were skipped
};

inline std::optional<std::string> hex_to_bytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

// Blank lines and lines starting with '#' are ignored; a line without three
// fields, with bad hex or with an empty path is skipped and noted.
inline Manifest parse_manifest(const std::string& text) {
  Manifest manifest;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos || line.find('\t', tab2 + 1) != std::string::npos) {
      manifest.problems.push_back("line " + std::to_string(number) + ": not three fields");
      continue;
    }
    ManifestEntry entry;
    entry.path = line.substr(0, tab1);
    entry.category = line.substr(tab2 + 1);
    const auto bytes = hex_to_bytes(std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1));
    if (entry.path.empty() || !bytes) {
      manifest.problems.push_back("line " + std::to_string(number) +
                                  (entry.path.empty() ? ": no path" : ": expected bytes not hex"));
      continue;
    }
    entry.expected = *bytes;
    manifest.entries.push_back(std::move(entry));
  }
  return manifest;
}

}  // namespace qrbench
