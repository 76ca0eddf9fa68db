// Turns the reader's inputs (files, folders, "-", lists of names) into the
// list of pictures to decode, in a fixed order.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace qrscan_cli {

struct InputItem {
  std::string path;  // as shown; "-" for the picture on standard input
  // Set when there is nothing to decode: a folder without pictures, a folder
  // that cannot be read. The item is then reported, never decoded.
  std::string problem;
  // The picture on standard input, which the reader copies into a file of
  // its own before the decode.
  bool standard_input = false;
  // The file to decode when it is not path: that copy.
  std::string file;
};

// True for the endings the strict decode entry accepts: the last four bytes
// are ".png", ".bmp", ".jpg" or "jpeg", compared exactly, and the path is
// longer than four bytes.
bool has_picture_ending(const std::string& path);

// True for a name ending in .png, .bmp, .jpg or .jpeg in any mix of case:
// the pictures a folder stands for.
bool has_picture_name(const std::string& path);

// Expands each input in turn: a folder into its pictures (names with
// has_picture_name, sorted bytewise; subfolders, in the same order, only when
// recursive), "-" into the picture on standard input, and anything else into
// itself, left for the decoder to judge. Then each list of names_from ("-"
// for names_in, else a file) into its lines, each expanded the same way
// (empty lines skipped). Symbolic links to folders are not followed inside
// folders, so a loop cannot trap the walk.
std::vector<InputItem> collect_inputs(const std::vector<std::string>& inputs,
                                      const std::vector<std::string>& names_from, bool recursive,
                                      std::istream& names_in);

}  // namespace qrscan_cli
