// qrscan-bench: qrscan beside other decoders on the pictures of one or more
// folders with a manifest.tsv, in one process, as a Markdown table.
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_decoders.h"
#include "bench_large.h"
#include "bench_manifest.h"
#include "bench_match.h"
#include "bench_picture.h"
#include "bench_stats.h"
#include "bench_transforms.h"

namespace qrbench {
namespace {

// The limits and defaults quoted here are plain text. The accepted ranges live in run() and the
// defaults in LargeOptions and run(), so a change there has to be repeated here. The same goes for
// the word "nine", which does not follow the length of the list from variants().
const char kUsage[] =
    "usage: qrscan-bench [--repeat N] DIR...\n"
    "       qrscan-bench [--repeat N] --variants DIR...\n"
    "       qrscan-bench [--repeat N] --large [--huge] [--photos DIR] [--time-limit S]\n"
    "\n"
    "Decodes the pictures listed in each DIR/manifest.tsv (path relative to DIR,\n"
    "TAB, expected bytes in hex, TAB, category) with qrscan and every other decoder\n"
    "this program was built with, and prints a Markdown table per category and in\n"
    "total: pictures decoded to the expected bytes, to the same text, wrong\n"
    "outputs, and the median and 90th-percentile milliseconds per picture without\n"
    "and with reading the file. The \"read only\" row is the file read alone.\n"
    "\n"
    "  --repeat N   time each decode N times and keep the fastest (default 1)\n"
    "  --variants   decode nine transforms of every picture instead (turned 90 and\n"
    "               180 degrees, rotated 20 degrees, scaled by 0.75, 2 and 3, JPEG\n"
    "               quality 40, inverted, mirrored), made in memory, and print the\n"
    "               pictures decoded correctly (and wrongly) per transform\n"
    "  --large      decode 4000 x 3000 scenes made in memory (noise, texture, one\n"
    "               small symbol, one large blurred symbol, a small photo enlarged)\n"
    "               and print time and peak resident memory per decode\n"
    "  --huge       with --large: also a 12000 x 12000 noise scene\n"
    "  --photos DIR with --large: the folder of photos (with manifest.tsv) the\n"
    "               enlarged photo comes from (default ../shared/realphotos; a\n"
    "               generated photo when it is absent)\n"
    "  --time-limit S  with --large: end a decode still running after S seconds\n"
    "               and report it as stopped (default 60)\n";

// One manifest line, resolved against its folder. The index of a Picture in the vector from
// collect_pictures is its identity: measures, reads and the member lists of the tables all refer
// to pictures by that index.
struct Picture {
  std::string group;  // "folder / category"
  std::string path;
  std::string expected;
};

// kNone means nothing was found and is kept apart from kWrong, so a decoder that stays silent is
// not charged with a wrong output.
enum class Outcome { kNone, kExact, kSameText, kWrong };

// The result of one decoder on one picture. Both times start negative, and summarise leaves
// negative times out of the medians, so a skipped measurement never counts as a very fast one.
struct Measure {
  Outcome outcome = Outcome::kNone;
  double with_read_ms = -1.0;     // < 0: not measured
  double without_read_ms = -1.0;  // < 0: the picture could not be loaded
};

struct ReadMeasure {
  bool readable = false;
  double ms = -1.0;
};

double time_ms(const std::function<void()>& work, int repeat) {
  double best = -1.0;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
    if (best < 0.0 || ms < best) best = ms;
  }
  return best;
}

// The found flag decides first: without it the bytes are not looked at. Otherwise compare_output
// grades them. For example, expected byte E9 and output C3 A9 count as the same text, because E9
// read as Latin-1 is C3 A9 in UTF-8.
Outcome judge(bool found, const std::string& bytes, const std::string& expected) {
  if (!found) return Outcome::kNone;
  switch (compare_output(bytes, expected)) {
    case Match::kExact:
      return Outcome::kExact;
    case Match::kSameText:
      return Outcome::kSameText;
    case Match::kWrong:
      break;
  }
  return Outcome::kWrong;
}

// The last component of the path, after dropping trailing slashes: "data/photos//" gives "photos",
// and a name without a slash is returned whole. Different folders can share a label;
// collect_pictures tells them apart.
std::string folder_label(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// Each source may fail without stopping the report: without a readable /proc/cpuinfo, or without a
// "model name" line in it, the processor stays "unknown processor", and a failed uname only drops
// the system part.
std::string machine_description() {
  std::string cpu = "unknown processor";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    // rfind with start position 0 can match only at the beginning of the line, which makes it a
    // prefix test.
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      // Skips the colon and the blank after it.
      if (colon != std::string::npos) cpu = line.substr(colon + 2);
      // The file has a block per logical processor; the first name stands for all of them.
      break;
    }
  }
  std::string text = cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors";
  utsname system{};
  if (uname(&system) == 0) text += ", " + std::string(system.sysname) + " " + system.release;
  return text;
}

// The summary function takes its vector by value, so it may reorder its copy while the caller's
// measurements keep their order. An empty list gives a dash and never reaches the summary
// function.
std::string format_ms(const std::vector<double>& values, double (*summary)(std::vector<double>)) {
  if (values.empty()) return "–";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", summary(values));
  return buffer;
}

// Totals of one decoder over one group. The two time lists can be shorter than the number of
// pictures, and they can differ in length from each other.
struct Row {
  int pictures = 0, exact = 0, same_text = 0, wrong = 0;
  std::vector<double> with_read, without_read;
};

// Adds up one decoder's results for the pictures whose indices are in members. Ten pictures with 6
// exact, 2 same-text, 1 wrong and 1 undecoded result give exact 6, same_text 8 and wrong 1; the
// undecoded one appears in no column but still counts in pictures.
Row summarise(const std::vector<Measure>& measures, const std::vector<size_t>& members) {
  Row row;
  for (size_t i : members) {
    const Measure& m = measures[i];
    ++row.pictures;
    row.exact += m.outcome == Outcome::kExact;
    // An exact result counts here too, so same_text is never below exact.
    row.same_text += m.outcome == Outcome::kExact || m.outcome == Outcome::kSameText;
    row.wrong += m.outcome == Outcome::kWrong;
    if (m.with_read_ms >= 0.0) row.with_read.push_back(m.with_read_ms);
    if (m.without_read_ms >= 0.0) row.without_read.push_back(m.without_read_ms);
  }
  return row;
}

// Prints one table for a subset of the pictures. The outer index of measures is the decoder, in
// the order of names, and the inner one the picture; reads is indexed by picture alone. Group
// tables and the total differ only in the members passed in.
void print_table(const std::string& title, const std::vector<size_t>& members,
                 const std::vector<std::string>& names,
                 const std::vector<std::vector<Measure>>& measures,
                 const std::vector<ReadMeasure>& reads) {
  std::printf("\n### %s (%zu pictures)\n\n", title.c_str(), members.size());
  std::printf(
      "| decoder | exact bytes | same text | wrong | median ms | p90 ms | median ms with read "
      "| p90 ms with read |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> read_ms;
  for (size_t i : members) {
    // Pictures that failed to load carry -1 and are left out of the "read only" times.
    if (reads[i].ms >= 0.0) read_ms.push_back(reads[i].ms);
  }
  std::printf("| read only | – | – | – | – | – | %s | %s |\n", format_ms(read_ms, median).c_str(),
              format_ms(read_ms, percentile90).c_str());
  for (size_t d = 0; d < names.size(); ++d) {
    const Row row = summarise(measures[d], members);
    std::printf("| %s | %d | %d | %d | %s | %s | %s | %s |\n", names[d].c_str(), row.exact,
                row.same_text, row.wrong, format_ms(row.without_read, median).c_str(),
                format_ms(row.without_read, percentile90).c_str(),
                format_ms(row.with_read, median).c_str(),
                format_ms(row.with_read, percentile90).c_str());
  }
}

// The pictures of every folder's manifest, and their groups ("folder /
// category") in order of first appearance. False, after a message, when a
// manifest cannot be read.
bool collect_pictures(const std::vector<std::string>& folders, std::vector<Picture>* pictures,
                      std::vector<std::string>* groups) {
  // Remembers which folder owns each label, so that two folders with the same last component do
  // not have their groups merged.
  std::map<std::string, std::string> label_folder;
  for (const std::string& folder : folders) {
    std::string text;
    if (!read_whole_file(folder + "/manifest.tsv", &text)) {
      std::fprintf(stderr, "qrscan-bench: %s: cannot read manifest.tsv\n", folder.c_str());
      return false;
    }
    std::string label = folder_label(folder);
    // Tries numbered labels until one is free or already belongs to this very folder: "a/photos"
    // and "b/photos" become "photos" and "photos (2)". A folder given twice keeps its label, and
    // its pictures are then added a second time to the same groups. The count test comes before
    // the [] lookup, which would otherwise insert an empty entry.
    for (int n = 2; label_folder.count(label) != 0 && label_folder[label] != folder; ++n) {
      // Built from the plain folder label each time, so the numbers do not pile up as in "photos
      // (2) (3)".
      label = folder_label(folder) + " (" + std::to_string(n) + ")";
    }
    label_folder[label] = folder;
    const Manifest manifest = parse_manifest(text);
    // Bad lines are reported but do not stop the run; the good entries of the same manifest are
    // still used.
    for (const std::string& problem : manifest.problems) {
      std::fprintf(stderr, "qrscan-bench: %s/manifest.tsv %s (skipped)\n", folder.c_str(),
                   problem.c_str());
    }
    for (const ManifestEntry& entry : manifest.entries) {
      Picture p;
      p.group = label + " / " + entry.category;
      p.path = folder + "/" + entry.path;
      p.expected = entry.expected;
      // A linear search keeps the groups in order of first appearance, which is the order the
      // tables are printed in.
      if (std::find(groups->begin(), groups->end(), p.group) == groups->end()) {
        groups->push_back(p.group);
      }
      pictures->push_back(std::move(p));
    }
  }
  return true;
}

// Measures everything first and prints afterwards. Each picture goes through the plain loader,
// then through every decoder from the file and, if the loader succeeded, from memory. A manifest
// that cannot be read ends the run with status 2 before any decoding.
int run_folders(const std::vector<std::string>& folders, int repeat, const std::string& command) {
  std::vector<Picture> pictures;
  std::vector<std::string> groups;
  if (!collect_pictures(folders, &pictures, &groups)) return 2;

  std::vector<std::unique_ptr<BenchDecoder>> decoders = make_decoders();
  std::vector<std::string> names;
  for (const auto& decoder : decoders) names.push_back(decoder->name());
  // Sized in full up front, so measures[d][i] is valid for every decoder and picture, even where a
  // measurement is skipped.
  std::vector<std::vector<Measure>> measures(decoders.size(),
                                             std::vector<Measure>(pictures.size()));
  std::vector<ReadMeasure> reads(pictures.size());
  int entries_disagree = 0;  // qrscan's file entry against its in-memory entry
  int unreadable = 0;

  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    GreyPicture grey;
    bool loaded = false;
    // The timed load also supplies the grey plane that all the in-memory decodes of this picture
    // share.
    reads[i].ms = time_ms([&] { loaded = load_grey(p.path, &grey); }, repeat);
    reads[i].readable = loaded;
    if (!loaded) {
      ++unreadable;
      // Discards the time of the failed load, which would otherwise enter the "read only" median.
      reads[i].ms = -1.0;
      std::fprintf(stderr, "qrscan-bench: %s: cannot be read as a picture\n", p.path.c_str());
    }
    for (size_t d = 0; d < decoders.size(); ++d) {
      Measure& m = measures[d][i];
      std::string bytes;
      bool found = false;
      // Runs even when the loader failed: a decoder may read the file in its own way, and its
      // outcome is counted either way.
      m.with_read_ms = time_ms(
          [&] {
            bytes.clear();
            found = decoders[d]->decode_file(p.path, &bytes);
          },
          repeat);
      // The outcome columns rest on the file decode; the in-memory decode below adds only a time
      // and the agreement check.
      m.outcome = judge(found, bytes, p.expected);
      // Leaves without_read_ms at -1, so this picture is missing from the in-memory times but not
      // from the counts.
      if (!loaded) continue;
      std::string memory_bytes;
      bool memory_found = false;
      m.without_read_ms = time_ms(
          [&] {
            memory_bytes.clear();
            memory_found = decoders[d]->decode(grey, &memory_bytes);
          },
          repeat);
      // Index 0 is taken to be qrscan, so make_decoders has to keep it first. Both the found flag
      // and the bytes must agree; whether they are correct plays no part here.
      if (d == 0 && (memory_found != found || memory_bytes != bytes)) ++entries_disagree;
    }
  }

  std::printf("## qrscan-bench\n\n");
  std::printf("Measured on %s.  \n", machine_description().c_str());
  std::printf("Command: `%s`; each time is the fastest of %d run%s.\n", command.c_str(), repeat,
              repeat == 1 ? "" : "s");

  // Rescans all the pictures for each group, so members are in manifest order even when the lines
  // of a category are scattered.
  for (const std::string& group : groups) {
    std::vector<size_t> members;
    for (size_t i = 0; i < pictures.size(); ++i) {
      if (pictures[i].group == group) members.push_back(i);
    }
    print_table(group, members, names, measures, reads);
  }
  std::vector<size_t> all(pictures.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  print_table("Total", all, names, measures, reads);

  // The peak covers the whole process, with every decoder and loaded picture together, so it
  // cannot be split by decoder. Linux gives ru_maxrss in KiB, hence the single division by 1024 to
  // reach MiB.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "\n\"exact bytes\": the output equals the expected bytes; \"same text\": it does, or "
      "reads as the same text when one side is taken as Latin-1, Shift JIS or GB 18030; "
      "\"wrong\": something else was decoded. Without read: the decoder gets the picture as "
      "a grey plane in memory; with read: it reads and decodes the file itself (qrscan through "
      "qr_decode_file, the others through the same PNG/JPEG/BMP loader as \"read only\").  \n");
  std::printf("Peak memory of the whole run (getrusage maxrss): %.1f MiB.\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  if (unreadable > 0) std::printf("Pictures the loader could not read: %d.\n", unreadable);
  if (entries_disagree > 0) {
    std::printf("qrscan's file entry and in-memory entry disagreed on %d picture%s.\n",
                entries_disagree, entries_disagree == 1 ? "" : "s");
  }
  return 0;
}

// The wrong count is shown only when there is one: 18 and 2 give "18 (2 wrong)", 18 and 0 give
// "18".
std::string count_cell(int correct, int wrong) {
  std::string text = std::to_string(correct);
  if (wrong > 0) text += " (" + std::to_string(wrong) + " wrong)";
  return text;
}

// Every picture of the folders, and nine transforms of it made in memory,
// through every decoder's in-memory entry.
int run_variants(const std::vector<std::string>& folders, int repeat, const std::string& command) {
  std::vector<Picture> pictures;
  std::vector<std::string> groups;
  if (!collect_pictures(folders, &pictures, &groups)) return 2;
  std::vector<std::unique_ptr<BenchDecoder>> decoders = make_decoders();
  const std::vector<Variant> transforms = variants();

  struct Cell {
    int correct = 0;
    int wrong = 0;
  };
  // Row 0 is the picture as it is; row t > 0 is transform t - 1.
  std::vector<std::vector<Cell>> cells(transforms.size() + 1, std::vector<Cell>(decoders.size()));
  // One list per decoder, pooled over all the transforms, for the time table at the end.
  std::vector<std::vector<double>> variant_ms(decoders.size());
  int loaded = 0;
  for (const Picture& p : pictures) {
    GreyPicture grey;
    if (!load_grey(p.path, &grey)) {
      std::fprintf(stderr, "qrscan-bench: %s: cannot be read as a picture\n", p.path.c_str());
      // A picture that cannot be loaded has nothing to transform. It is left out of every cell and
      // of loaded, the number the table headings are based on.
      continue;
    }
    ++loaded;
    for (size_t t = 0; t <= transforms.size(); ++t) {
      // Every transform starts from the loaded picture, not from the previous transform, and is
      // made outside time_ms so that its cost stays out of the decode times.
      const GreyPicture picture = t == 0 ? grey : transforms[t - 1].apply(grey);
      for (size_t d = 0; d < decoders.size(); ++d) {
        std::string bytes;
        bool found = false;
        const double ms = time_ms(
            [&] {
              bytes.clear();
              found = decoders[d]->decode(picture, &bytes);
            },
            repeat);
        const Outcome outcome = judge(found, bytes, p.expected);
        Cell& cell = cells[t][d];
        // The comparisons add 0 or 1. An undecoded picture raises neither count, so correct plus
        // wrong can be less than loaded.
        cell.correct += outcome == Outcome::kExact || outcome == Outcome::kSameText;
        cell.wrong += outcome == Outcome::kWrong;
        // Row 0 is decoded and counted but its time is dropped, which matches the time table's
        // heading of transformed pictures only.
        if (t > 0) variant_ms[d].push_back(ms);
      }
    }
  }

  std::printf("## qrscan-bench --variants\n\n");
  std::printf("Measured on %s.  \n", machine_description().c_str());
  std::printf("Command: `%s`; each time is the fastest of %d run%s.\n\n", command.c_str(), repeat,
              repeat == 1 ? "" : "s");
  std::printf("| transform of the %d pictures |", loaded);
  for (const auto& decoder : decoders) std::printf(" %s |", decoder->name().c_str());
  std::printf("\n|---|");
  for (size_t d = 0; d < decoders.size(); ++d) std::printf("---:|");
  std::printf("\n");
  for (size_t t = 0; t <= transforms.size(); ++t) {
    std::printf("| %s |",
                t == 0 ? "as they are (not in \"all nine\")" : transforms[t - 1].name.c_str());
    for (size_t d = 0; d < decoders.size(); ++d) {
      std::printf(" %s |", count_cell(cells[t][d].correct, cells[t][d].wrong).c_str());
    }
    std::printf("\n");
  }
  // With 20 loaded pictures and nine transforms this prints 180. The sums below start at t = 1 to
  // match, leaving out the untransformed row.
  std::printf("| **all nine (%zu)** |", static_cast<size_t>(loaded) * transforms.size());
  for (size_t d = 0; d < decoders.size(); ++d) {
    int correct = 0;
    int wrong = 0;
    for (size_t t = 1; t <= transforms.size(); ++t) {
      correct += cells[t][d].correct;
      wrong += cells[t][d].wrong;
    }
    std::printf(" **%s** |", count_cell(correct, wrong).c_str());
  }
  std::printf(
      "\n\nTime per decode over the %zu transformed pictures (in memory, without reading):\n\n",
      static_cast<size_t>(loaded) * transforms.size());
  std::printf("| decoder | median ms | p90 ms |\n|---|---:|---:|\n");
  for (size_t d = 0; d < decoders.size(); ++d) {
    std::printf("| %s | %s | %s |\n", decoders[d]->name().c_str(),
                format_ms(variant_ms[d], median).c_str(),
                format_ms(variant_ms[d], percentile90).c_str());
  }
  std::printf(
      "\nA cell counts the pictures decoded to the expected content (the same bytes, or the "
      "same text when one side is read as Latin-1, Shift JIS or GB 18030); \"wrong\" counts "
      "outputs that are something else.\n");
  if (loaded < static_cast<int>(pictures.size())) {
    std::printf("Pictures the loader could not read: %d.\n",
                static_cast<int>(pictures.size()) - loaded);
  }
  return 0;
}

// Reads the whole command line before checking how the options combine, so their order does not
// matter. Returns the exit status: 0 after a report or the help text, 2 for a bad command line or
// an unreadable manifest; run_large supplies its own.
int run(int argc, char** argv) {
  int repeat = 1;
  bool variants_mode = false;
  LargeOptions large;
  bool large_mode = false;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--repeat") {
      char* end = nullptr;
      const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
      // The argc test must come first: with no value after the option, end is still null and must
      // not be dereferenced. "12x" fails on the leftover "x", an empty argument on value 0, and a
      // number too big for long is clamped by strtol and fails the upper limit.
      if (i + 1 >= argc || *end != '\0' || value < 1 || value > 1000) {
        std::fprintf(stderr, "qrscan-bench: --repeat needs a number from 1 to 1000\n");
        return 2;
      }
      repeat = static_cast<int>(value);
      // Steps over the value so that the loop does not take it for a folder.
      ++i;
    } else if (arg == "--variants") {
      variants_mode = true;
    } else if (arg == "--large") {
      large_mode = true;
    } else if (arg == "--huge") {
      large.huge = true;
    } else if (arg == "--time-limit") {
      char* end = nullptr;
      const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
      // Same order of tests as for --repeat, with the missing value caught before end is used.
      if (i + 1 >= argc || *end != '\0' || value < 1 || value > 3600) {
        std::fprintf(stderr, "qrscan-bench: --time-limit needs seconds from 1 to 3600\n");
        return 2;
      }
      large.limit_seconds = static_cast<int>(value);
      ++i;
    } else if (arg == "--photos") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qrscan-bench: --photos needs a folder\n");
        return 2;
      }
      large.photos = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here, since the branch asks for more than one character; it is
      // taken as a folder name.
      std::fprintf(stderr, "qrscan-bench: unknown option %s (see qrscan-bench --help)\n",
                   arg.c_str());
      return 2;
    } else {
      folders.push_back(arg);
    }
  }
  // Rebuilt for display in the report, with the plain program name in place of argv[0].
  std::string command = "qrscan-bench";
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  if (large_mode) {
    // The large mode makes its own scenes, so folders or --variants beside it are refused instead
    // of silently ignored.
    if (variants_mode || !folders.empty()) {
      std::fprintf(stderr, "qrscan-bench: --large takes no folders and no --variants\n");
      return 2;
    }
    return run_large(large, repeat, command, machine_description());
  }
  // Compares with a default-constructed LargeOptions, so the default time limit is not written out
  // a second time here.
  if (large.huge || !large.photos.empty() || large.limit_seconds != LargeOptions{}.limit_seconds) {
    std::fprintf(stderr, "qrscan-bench: --huge, --photos and --time-limit belong to --large\n");
    return 2;
  }
  if (folders.empty()) {
    std::fprintf(stderr, "qrscan-bench: no folder given (see qrscan-bench --help)\n");
    return 2;
  }
  return variants_mode ? run_variants(folders, repeat, command)
                       : run_folders(folders, repeat, command);
}

}  // namespace
}  // namespace qrbench

// Standard exceptions from anywhere in the run end here as a message on stderr and status 1,
// distinct from the 2 used for a bad command line.
int main(int argc, char** argv) {
  try {
    return qrbench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qrscan-bench: %s\n", e.what());
    return 1;
  }
}
