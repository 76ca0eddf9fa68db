// qrscan: prints the text of the QR Code symbol in each picture given.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qrscan/qrscan.h"

namespace {

const char kUsage[] =
    "usage: qrscan [--raw] FILE...\n"
    "\n"
    "Decodes the QR Code symbol in each picture (BMP, PNG or JPEG, chosen by the\n"
    "name's ending: .bmp, .png, .jpg, .jpeg) and prints its decoded bytes and a\n"
    "newline. With several files each line starts with the file's name and \": \".\n"
    "\n"
    "  --raw       write exactly the decoded bytes of one file, nothing else\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 when every file decoded, 1 when one or more did not (each\n"
    "reported on standard error), 2 for a usage error.\n";

struct Options {
  bool raw = false;
  std::vector<std::string> files;
};

// Results go to a duplicate of the original standard output; descriptor 1
// then points at standard error, so nothing else can reach the results.
FILE* take_result_stream() {
  const int fd = dup(STDOUT_FILENO);
  if (fd < 0) return nullptr;
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  return fdopen(fd, "wb");
}

int usage_error(const char* message) {
  std::fprintf(stderr, "qrscan: %s\nTry 'qrscan --help' for more information.\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!only_files && arg == "--version") {
      std::printf("qrscan %s\n", qr_version_string());
      return 0;
    } else if (!only_files && arg == "--raw") {
      options.raw = true;
    } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
      return usage_error(("unknown option " + arg).c_str());
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.files.empty()) return usage_error("no picture given");
  if (options.raw && options.files.size() != 1) return usage_error("--raw takes one file");

  FILE* results = take_result_stream();
  if (results == nullptr) {
    std::fprintf(stderr, "qrscan: cannot write results\n");
    return 1;
  }
  int status = 0;
  const bool prefix = options.files.size() > 1;
  for (const std::string& file : options.files) {
    unsigned char* bytes = nullptr;
    const int n = qr_decode_file(file.c_str(), &bytes);
    if (n <= 0) {
      std::fprintf(stderr, "%s: no QR Code decoded\n", file.c_str());
      status = 1;
      continue;
    }
    if (prefix) std::fprintf(results, "%s: ", file.c_str());
    std::fwrite(bytes, 1, static_cast<size_t>(n), results);
    if (!options.raw) std::fputc('\n', results);
    std::free(bytes);
  }
  if (std::fclose(results) != 0) status = 1;
  return status;
}
