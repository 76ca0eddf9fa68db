// The picture corpus: tests/corpus/manifest.tsv and folders of the same form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrtest {

struct CorpusEntry {
  std::string path;      // relative to the corpus folder
  std::vector<uint8_t> expected;
  std::string category;
};

// Reads folder/manifest.tsv (path TAB hex bytes TAB category per line).
std::vector<CorpusEntry> read_manifest(const std::string& folder);
std::string corpus_dir();  // tests/corpus

// The development photos beside the project (../shared/realphotos from its
// root); the folder may be absent.
std::string photos_dir();

// The photos' texts are stored as UTF-8: raw bytes match when equal, or when
// they read as the same text in UTF-8, Latin-1, Shift JIS or GB 18030.
bool photo_text_matches(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& expected);

// Reads a picture with the library's own reader and returns its grey plane
// top row first; false when the reader refuses it.
bool load_grey_top_first(const std::string& path, int* width, int* height,
                         std::vector<uint8_t>* grey);

}  // namespace qrtest
