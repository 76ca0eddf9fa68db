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
#include "bench_manifest.h"
#include "bench_match.h"
#include "bench_picture.h"
#include "bench_stats.h"

namespace qrbench {
namespace {

const char kUsage[] =
    "usage: qrscan-bench [--repeat N] DIR...\n"
    "\n"
    "Decodes the pictures listed in each DIR/manifest.tsv (path relative to DIR,\n"
    "TAB, expected bytes in hex, TAB, category) with qrscan and every other decoder\n"
    "this program was built with, and prints a Markdown table per category and in\n"
    "total: pictures decoded to the expected bytes, to the same text, wrong\n"
    "outputs, and the median and 90th-percentile milliseconds per picture without\n"
    "and with reading the file. The \"read only\" row is the file read alone.\n"
    "\n"
    "  --repeat N   time each decode N times and keep the fastest (default 1)\n";

struct Picture {
  std::string group;  // "folder / category"
  std::string path;
  std::string expected;
};

enum class Outcome { kNone, kExact, kSameText, kWrong };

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

std::string folder_label(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string machine_description() {
  std::string cpu = "unknown processor";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) cpu = line.substr(colon + 2);
      break;
    }
  }
  std::string text = cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors";
  utsname system{};
  if (uname(&system) == 0) text += ", " + std::string(system.sysname) + " " + system.release;
  return text;
}

std::string format_ms(const std::vector<double>& values, double (*summary)(std::vector<double>)) {
  if (values.empty()) return "–";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", summary(values));
  return buffer;
}

struct Row {
  int pictures = 0, exact = 0, same_text = 0, wrong = 0;
  std::vector<double> with_read, without_read;
};

Row summarise(const std::vector<Measure>& measures, const std::vector<size_t>& members) {
  Row row;
  for (size_t i : members) {
    const Measure& m = measures[i];
    ++row.pictures;
    row.exact += m.outcome == Outcome::kExact;
    row.same_text += m.outcome == Outcome::kExact || m.outcome == Outcome::kSameText;
    row.wrong += m.outcome == Outcome::kWrong;
    if (m.with_read_ms >= 0.0) row.with_read.push_back(m.with_read_ms);
    if (m.without_read_ms >= 0.0) row.without_read.push_back(m.without_read_ms);
  }
  return row;
}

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

int run(int argc, char** argv) {
  int repeat = 1;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--repeat") {
      char* end = nullptr;
      const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
      if (i + 1 >= argc || *end != '\0' || value < 1 || value > 1000) {
        std::fprintf(stderr, "qrscan-bench: --repeat needs a number from 1 to 1000\n");
        return 2;
      }
      repeat = static_cast<int>(value);
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "qrscan-bench: unknown option %s (see qrscan-bench --help)\n",
                   arg.c_str());
      return 2;
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.empty()) {
    std::fprintf(stderr, "qrscan-bench: no folder given (see qrscan-bench --help)\n");
    return 2;
  }

  std::vector<Picture> pictures;
  std::vector<std::string> groups;  // in order of first appearance
  std::map<std::string, std::string> label_folder;
  for (const std::string& folder : folders) {
    std::string text;
    if (!read_whole_file(folder + "/manifest.tsv", &text)) {
      std::fprintf(stderr, "qrscan-bench: %s: cannot read manifest.tsv\n", folder.c_str());
      return 2;
    }
    std::string label = folder_label(folder);
    for (int n = 2; label_folder.count(label) != 0 && label_folder[label] != folder; ++n) {
      label = folder_label(folder) + " (" + std::to_string(n) + ")";
    }
    label_folder[label] = folder;
    const Manifest manifest = parse_manifest(text);
    for (const std::string& problem : manifest.problems) {
      std::fprintf(stderr, "qrscan-bench: %s/manifest.tsv %s (skipped)\n", folder.c_str(),
                   problem.c_str());
    }
    for (const ManifestEntry& entry : manifest.entries) {
      Picture p;
      p.group = label + " / " + entry.category;
      p.path = folder + "/" + entry.path;
      p.expected = entry.expected;
      if (std::find(groups.begin(), groups.end(), p.group) == groups.end()) {
        groups.push_back(p.group);
      }
      pictures.push_back(std::move(p));
    }
  }

  std::vector<std::unique_ptr<BenchDecoder>> decoders = make_decoders();
  std::vector<std::string> names;
  for (const auto& decoder : decoders) names.push_back(decoder->name());
  std::vector<std::vector<Measure>> measures(decoders.size(),
                                             std::vector<Measure>(pictures.size()));
  std::vector<ReadMeasure> reads(pictures.size());
  int entries_disagree = 0;  // qrscan's file entry against its in-memory entry
  int unreadable = 0;

  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    GreyPicture grey;
    bool loaded = false;
    reads[i].ms = time_ms([&] { loaded = load_grey(p.path, &grey); }, repeat);
    reads[i].readable = loaded;
    if (!loaded) {
      ++unreadable;
      reads[i].ms = -1.0;
      std::fprintf(stderr, "qrscan-bench: %s: cannot be read as a picture\n", p.path.c_str());
    }
    for (size_t d = 0; d < decoders.size(); ++d) {
      Measure& m = measures[d][i];
      std::string bytes;
      bool found = false;
      m.with_read_ms = time_ms(
          [&] {
            bytes.clear();
            found = decoders[d]->decode_file(p.path, &bytes);
          },
          repeat);
      m.outcome = judge(found, bytes, p.expected);
      if (!loaded) continue;
      std::string memory_bytes;
      bool memory_found = false;
      m.without_read_ms = time_ms(
          [&] {
            memory_bytes.clear();
            memory_found = decoders[d]->decode(grey, &memory_bytes);
          },
          repeat);
      if (d == 0 && (memory_found != found || memory_bytes != bytes)) ++entries_disagree;
    }
  }

  std::printf("## qrscan-bench\n\n");
  std::printf("Measured on %s.  \n", machine_description().c_str());
  std::string command = "qrscan-bench";
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  std::printf("Command: `%s`; each time is the fastest of %d run%s.\n", command.c_str(), repeat,
              repeat == 1 ? "" : "s");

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

}  // namespace
}  // namespace qrbench

int main(int argc, char** argv) {
  try {
    return qrbench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qrscan-bench: %s\n", e.what());
    return 1;
  }
}
