/*
 * Locates the picture corpus, parses its manifest and compares decoded bytes with stored text.
 * read_manifest leaves each path relative to its folder, so the folder has to be joined in front
 * before load_grey_top_first can open the picture. That function turns the readers' bottom-first
 * rows into top-first ones. photo_text_matches tries a direct comparison, then conversions through
 * to_utf8. The functions share no state.
 */
#include "support/qr_corpus.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/qr_records.h"
#include "decoder/qr_decode.h"
#include "image/qr_readers.h"

using namespace qrscan;

namespace qrtest {

std::string corpus_dir() { return std::string(QRSCAN_SOURCE_DIR) + "/tests/corpus"; }

std::string photos_dir() {
  return (std::filesystem::path(QRSCAN_SOURCE_DIR).parent_path() / "shared" / "realphotos")
      .string();
}

namespace {

// Bytes of `raw` read in `charset`, as UTF-8; empty when they do not convert.
std::string to_utf8(const std::vector<uint8_t>& raw, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(raw.begin(), raw.end());
  // A character takes at most 4 bytes in UTF-8 and at least one byte of input, so this size
  // suffices. The extra 4 keep the buffer non-empty for empty input.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // iconv reports an invalid or cut-off sequence this way; the part already converted is dropped.
  if (rc == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

bool photo_text_matches(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& expected) {
  if (raw == expected) return true;
  const std::string text(expected.begin(), expected.end());
  // One matching charset is enough. The raw byte E9, for example, matches the stored bytes C3 A9
  // through ISO-8859-1.
  for (const char* cs : {"UTF-8", "ISO-8859-1", "SHIFT_JIS", "GB18030"}) {
    if (to_utf8(raw, cs) == text) return true;
  }
  return false;
}

std::vector<CorpusEntry> read_manifest(const std::string& folder) {
  std::vector<CorpusEntry> entries;
  std::ifstream in(folder + "/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    CorpusEntry e;
    std::string hex;
    std::getline(fields, e.path, '\t');
    std::getline(fields, hex, '\t');
    std::getline(fields, e.category, '\t');
    // Two digits make one byte: "4142" gives 0x41, 0x42. An odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      e.expected.push_back(
          static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

bool load_grey_top_first(const std::string& path, int* width, int* height,
                         std::vector<uint8_t>* grey) {
  QrImage image{};
  qr_image_init(&image);
  int ok = 0;
  switch (qr_reader_for_path(path.c_str())) {
    case QrReaderKind::kPng: ok = qr_load_png(&image, path.c_str()); break;
    case QrReaderKind::kBmp: ok = qr_load_bmp(&image, path.c_str()); break;
    case QrReaderKind::kJpeg: ok = qr_load_jpeg(&image, path.c_str()); break;
    case QrReaderKind::kNone: break;
  }
  // On failure the three outputs keep their old values.
  if (ok != 1) return false;
  *width = image.width;
  *height = image.height;
  grey->resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(grey->data() + static_cast<size_t>(row) * static_cast<size_t>(image.width),
                image.grey + static_cast<size_t>(image.height - 1 - row) *
                                 static_cast<size_t>(image.width),
                static_cast<size_t>(image.width));
  }
  qr_image_free(&image);
  return true;
}

}  // namespace qrtest
