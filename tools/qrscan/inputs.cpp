/*
 * Turns the inputs given into one flat list of items, first the direct inputs and then the lines
 * of each list of names. collect_inputs hands each name to expand, which keeps a plain path as it
 * is and sends a folder through walk_folder, which calls itself for subfolders. Each appends to
 * the same vector, so the order of the calls is the order of the output. A folder or list that
 * cannot be opened becomes an item with a problem text, and the remaining inputs are still
 * collected.
 */
#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace qrscan_cli {
namespace {

namespace fs = std::filesystem;

struct FolderEntry {
  std::string name;
  bool is_folder = false;
};

InputItem item_of(const std::string& path, std::string problem = {}) {
  InputItem item;
  item.path = path;
  item.problem = std::move(problem);
  return item;
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Appends the pictures of folder (and, when recursive, of its subfolders);
// returns false when the folder itself cannot be listed.
bool walk_folder(const std::string& folder, bool recursive, std::vector<InputItem>* items,
                 std::error_code* error) {
  std::vector<FolderEntry> entries;
  // The error_code overload reports an unreadable folder through error instead of throwing.
  fs::directory_iterator it(fs::path(folder), *error);
  if (*error) return false;
  for (const fs::directory_iterator end; it != end; it.increment(*error)) {
    if (*error) return false;
    // An entry whose kind cannot be determined counts as a file, and its name then decides whether
    // it is kept.
    std::error_code ignored;
    FolderEntry entry;
    entry.name = it->path().filename().string();
    // A link to a folder counts as a file here: it is never descended into.
    entry.is_folder = it->is_directory(ignored) && !it->is_symlink(ignored);
    entries.push_back(std::move(entry));
  }
  // The system lists a folder in no set order, so sorting is what makes runs repeatable. Files and
  // subfolders are sorted together: the pictures of folder "a" come before "b.png".
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    const std::string path = join(folder, entry.name);
    if (entry.is_folder) {
      if (!recursive) continue;
      std::error_code sub_error;
      if (!walk_folder(path, recursive, items, &sub_error)) {
        // An unreadable subfolder takes its own place in the list, and its siblings are still
        // walked.
        items->push_back(item_of(path, "cannot read folder: " + sub_error.message()));
      }
    } else if (has_picture_name(path)) {
      items->push_back(item_of(path));
    }
  }
  return true;
}

void expand(const std::string& input, bool recursive, std::vector<InputItem>* items) {
  std::error_code error;
  if (!fs::is_directory(fs::path(input), error)) {
    items->push_back(item_of(input));
    return;
  }
  // items may already hold earlier inputs, so an empty folder shows as an unchanged size, not as
  // an empty list.
  const size_t before = items->size();
  if (!walk_folder(input, recursive, items, &error)) {
    items->push_back(item_of(input, "cannot read folder: " + error.message()));
    return;
  }
  if (items->size() == before) {
    items->push_back(item_of(input, recursive
                                        ? "no pictures in folder or its subfolders"
                                        : "no pictures in folder (-r looks into subfolders)"));
  }
}

}  // namespace

bool has_picture_ending(const std::string& path) {
  // Keeps the four-byte read below inside the path.
  if (path.size() < 5) return false;
  const char* key = path.data() + path.size() - 4;
  return std::memcmp(key, ".png", 4) == 0 || std::memcmp(key, ".bmp", 4) == 0 ||
         std::memcmp(key, ".jpg", 4) == 0 || std::memcmp(key, "jpeg", 4) == 0;
}

bool has_picture_name(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A dot that starts the name marks a hidden file, not an ending: ".png" and "photos/.png" are
  // both refused.
  if (dot == std::string::npos || dot == 0 || path[dot - 1] == '/') return false;
  std::string ending = path.substr(dot + 1);
  // The last dot may belong to a folder: "a.b/c" gives "b/c", which is no ending.
  if (ending.find('/') != std::string::npos) return false;
  // tolower is undefined for negative values, which a plain char above 0x7F may be, hence the
  // cast.
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == "png" || ending == "bmp" || ending == "jpg" || ending == "jpeg";
}

std::vector<InputItem> collect_inputs(const std::vector<std::string>& inputs,
                                      const std::vector<std::string>& names_from, bool recursive,
                                      std::istream& names_in) {
  std::vector<InputItem> items;
  for (const std::string& input : inputs) {
    if (input == "-") {
      InputItem item = item_of("-");
      item.standard_input = true;
      items.push_back(item);
    } else {
      expand(input, recursive, &items);
    }
  }
  for (const std::string& list : names_from) {
    std::ifstream file;
    if (list != "-") {
      file.open(list, std::ios::binary);
      if (!file) {
        items.push_back(
            item_of(list, std::string("cannot read the list of names: ") + std::strerror(errno)));
        continue;
      }
    }
    std::istream& in = list == "-" ? names_in : file;
    std::string line;
    while (std::getline(in, line)) {
      // The list is opened in binary mode, so lines ending in CR LF still carry the CR here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line.find('\0') != std::string::npos) {
        items.push_back(item_of(line, "name holds a zero byte"));
        continue;
      }
      expand(line, recursive, &items);
    }
  }
  return items;
}

}  // namespace qrscan_cli
