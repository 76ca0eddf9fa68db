// Turns the reader's inputs (files, folders, "-") into the list of pictures to
// decode, in a fixed order.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace qrscan_cli {

struct InputItem {
  std::string path;
  // Set when there is nothing to decode: a folder without pictures, a folder
  // that cannot be read. The item is then reported, never decoded.
  std::string problem;
};

// True for the endings the decode entry accepts: the last four bytes are
// ".png", ".bmp", ".jpg" or "jpeg", compared exactly, and the path is longer
// than four bytes.
bool has_picture_ending(const std::string& path);

// Expands each input in turn: a folder into its pictures (names sorted
// bytewise; subfolders, in the same order, only when recursive), "-" into the
// lines of paths_in (each expanded the same way; empty lines skipped), and
// anything else into itself, left for the decoder to judge. Symbolic links to
// folders are not followed inside folders, so a loop cannot trap the walk.
std::vector<InputItem> collect_inputs(const std::vector<std::string>& inputs, bool recursive,
                                      std::istream& paths_in);

}  // namespace qrscan_cli
