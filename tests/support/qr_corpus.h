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

// Reads a picture with the library's own reader and returns its grey plane
// top row first; false when the reader refuses it.
bool load_grey_top_first(const std::string& path, int* width, int* height,
                         std::vector<uint8_t>* grey);

}  // namespace qrtest
