/*
 * Builds large grey scenes in memory, some without a symbol and some with a known text, has each
 * decoder read each of them, and prints times and memory as Markdown tables. Seeded noise gives
 * the backgrounds, the symbols come from the corpus or a photo folder, and both are combined
 * before anything is measured. The decodes go through measure_in_child(), and the outcome is
 * judged against the text stored with the scene. Inputs that cannot be loaded end the run with 2
 * before a table is printed.
 */
#include "bench_large.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_decoders.h"
#include "bench_manifest.h"
#include "bench_match.h"
#include "bench_measure.h"
#include "bench_picture.h"
#include "bench_transforms.h"

namespace qrbench {
namespace {

// A fixed-seed generator: the scenes are the same on every run.
class Noise {
 public:
  // Adding 1 gives seed 0 a state other than zero; from zero the xorshift steps in next() would
  // return zero for ever.
  explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 32);
  }
  // Gives 0 to n - 1; n must be positive, since the remainder of a division by 0 is undefined.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state_;
};

GreyPicture canvas(int width, int height) {
  GreyPicture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return p;
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

GreyPicture white_noise(int width, int height, uint64_t seed) {
  GreyPicture p = canvas(width, height);
  Noise noise(seed);
  for (uint8_t& v : p.pixels) v = static_cast<uint8_t>(noise.next() >> 24);
  return p;
}

// Blotches of a few hundred pixels with fine grain over them, like a photo of
// a surface: coarse random values enlarged smoothly.
GreyPicture texture(int width, int height, int cell, int grain, uint64_t seed) {
  // For 4000 x 3000 and cells of 96, a grid of 43 x 33 random values from 60 to 209 is enlarged to
  // 4192 x 3192. The copy below stays one cell in from each side, so the edges of the enlargement,
  // where the resampling lacks neighbours to draw on, are left out.
  Noise noise(seed);
  GreyPicture coarse = canvas(width / cell + 2, height / cell + 2);
  for (uint8_t& v : coarse.pixels) v = static_cast<uint8_t>(60 + noise.below(150));
  GreyPicture p = resize(coarse, width + 2 * cell, height + 2 * cell, Resampling::kBicubic);
  GreyPicture out = canvas(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int base = p.pixels[static_cast<size_t>(y + cell) * p.width + (x + cell)];
      // A grain of 12 draws 0 to 24 and subtracts 12, so the noise lies evenly around the base,
      // from -12 to 12.
      out.pixels[static_cast<size_t>(y) * width + x] =
          clamp_byte(base + noise.below(2 * grain + 1) - grain);
    }
  }
  return out;
}

// Light paper: a gentle gradient from one corner to the other, and grain.
GreyPicture paper(int width, int height, int grain, uint64_t seed) {
  GreyPicture p = canvas(width, height);
  Noise noise(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Falls from 215 at the top left to 181 at the bottom right of a 4000 x 3000 sheet: 35 *
      // 6998 / 7000 is 34 in integers.
      const int light = 215 - 35 * (x + y) / (width + height);
      p.pixels[static_cast<size_t>(y) * width + x] =
          clamp_byte(light + noise.below(2 * grain + 1) - grain);
    }
  }
  return p;
}

// The symbol printed on the scene at (left, top): dark ink darkens the paper.
void print_on(GreyPicture* scene, const GreyPicture& symbol, int left, int top) {
  for (int y = 0; y < symbol.height; ++y) {
    const int sy = top + y;
    // Parts of the symbol beyond the scene's edge are skipped, so left and top may be negative.
    if (sy < 0 || sy >= scene->height) continue;
    for (int x = 0; x < symbol.width; ++x) {
      const int sx = left + x;
      if (sx < 0 || sx >= scene->width) continue;
      uint8_t& v = scene->pixels[static_cast<size_t>(sy) * scene->width + sx];
      // Multiplying keeps the paper's shading: on paper of 200, white (255) leaves 200, a grey of
      // 128 gives 100 and black gives 0.
      v = static_cast<uint8_t>(v * symbol.pixels[static_cast<size_t>(y) * symbol.width + x] / 255);
    }
  }
}

// Three box blurs of the given radius, close to a Gaussian of sigma about
// radius.
void blur(GreyPicture* p, int radius) {
  const int w = p->width;
  const int h = p->height;
  std::vector<uint8_t> line(static_cast<size_t>(std::max(w, h)));
  auto pass = [&](uint8_t* first, int count, int step) {
    // The averages are written over the source, so the line is copied first; otherwise later sums
    // would take in values already smoothed. The step is 1 along a row and the picture's width
    // down a column.
    for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = first[i * step];
    long sum = 0;
    const int n = 2 * radius + 1;
    auto sample = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
    for (int i = -radius; i <= radius; ++i) sum += sample(i);
    for (int i = 0; i < count; ++i) {
      first[i * step] = static_cast<uint8_t>((sum + n / 2) / n);
      // Slides the window by one pixel: the sample entering at the far end is added and the one
      // leaving is subtracted, so the cost per pixel does not grow with the radius. Indices past
      // either end repeat the edge pixel.
      sum += sample(i + radius + 1) - sample(i - radius);
    }
  };
  // Radius 15 gives a box of 31 pixels with variance (31 * 31 - 1) / 12 = 80; three rounds add up
  // to 240, a sigma of about 15.5.
  for (int round = 0; round < 3; ++round) {
    for (int y = 0; y < h; ++y) pass(p->pixels.data() + static_cast<size_t>(y) * w, w, 1);
    for (int x = 0; x < w; ++x) pass(p->pixels.data() + x, h, w);
  }
}

struct Scene {
  std::string name;
  GreyPicture picture;
  std::optional<std::string> expected;  // none: no symbol in it
};

// A picture of the committed corpus and its expected bytes.
bool corpus_symbol(const std::string& path, GreyPicture* picture, std::string* expected) {
  const std::string folder = std::string(QRBENCH_SOURCE_DIR) + "/tests/corpus";
  std::string text;
  if (!read_whole_file(folder + "/manifest.tsv", &text)) return false;
  for (const ManifestEntry& entry : parse_manifest(text).entries) {
    if (entry.path == path) {
      *expected = entry.expected;
      return load_grey(folder + "/" + path, picture);
    }
  }
  return false;
}

// A photo of about 240 pixels: the first of the folder's photos whose longer
// side is 200 to 280 pixels, or, without one, a corpus symbol turned, shrunk
// and softened like one.
bool small_photo(const std::string& folder, GreyPicture* photo, std::string* expected,
                 std::string* source) {
  std::string text;
  if (read_whole_file(folder + "/manifest.tsv", &text)) {
    for (const ManifestEntry& entry : parse_manifest(text).entries) {
      GreyPicture p;
      // A photo that cannot be loaded is passed over rather than ending the search.
      if (!load_grey(folder + "/" + entry.path, &p)) continue;
      const int longer = std::max(p.width, p.height);
      if (longer < 200 || longer > 280) continue;
      *photo = std::move(p);
      *expected = entry.expected;
      *source = folder + "/" + entry.path;
      return true;
    }
  }
  GreyPicture symbol;
  if (!corpus_symbol("versions/v03_M.png", &symbol, expected)) return false;
  // Half the symbol's width stays free on each side and a quarter of its height above and below. A
  // square symbol thus lies on a 4:3 sheet, the proportions of the scene it is later enlarged to.
  GreyPicture scene = paper(symbol.width * 2, symbol.height * 3 / 2, 4, 5);
  print_on(&scene, symbol, symbol.width / 2, symbol.height / 4);
  scene = rotate(scene, 8.0, 200);
  blur(&scene, 1);
  *photo = resize(scene, 240, 240 * scene.height / scene.width, Resampling::kLanczos3);
  *source = "a generated photo of tests/corpus/versions/v03_M.png";
  return true;
}

std::string outcome_text(const Measured& m, const std::optional<std::string>& expected) {
  if (!m.ran) return "failed to run";
  if (m.report.found == 0) return "–";
  // Anything read from a scene without a symbol counts as wrong, because there is no expected text
  // to match.
  if (expected && compare_output(m.bytes, *expected) != Match::kWrong) return "decoded";
  return "**wrong**";
}

}  // namespace

int run_large(const LargeOptions& options, int repeat, const std::string& command,
              const std::string& machine) {
  constexpr int kWidth = 4000;
  constexpr int kHeight = 3000;
  std::vector<Scene> scenes;
  scenes.push_back({"noise, no symbol", white_noise(kWidth, kHeight, 1), std::nullopt});
  scenes.push_back({"texture, no symbol", texture(kWidth, kHeight, 96, 12, 2), std::nullopt});

  GreyPicture symbol;
  std::string expected;
  if (!corpus_symbol("module_sizes/px3.png", &symbol, &expected)) {
    std::fprintf(stderr, "qrscan-bench: cannot read tests/corpus/module_sizes/px3.png\n");
    return 2;
  }
  {
    // The scene copies `expected`, so the variable can be filled again for the next symbol.
    Scene s{"one small symbol (3 px per module)", paper(kWidth, kHeight, 6, 3), expected};
    print_on(&s.picture, symbol, 2700, 1900);
    scenes.push_back(std::move(s));
  }
  if (!corpus_symbol("versions/v02_Q.png", &symbol, &expected)) {
    std::fprintf(stderr, "qrscan-bench: cannot read tests/corpus/versions/v02_Q.png\n");
    return 2;
  }
  {
    // 81 px per module, blurred with sigma about a fifth of a module.
    Scene s{"one large blurred symbol (81 px per module)", paper(kWidth, kHeight, 6, 4), expected};
    // 27 times the corpus picture's 3 pixels per module makes the 81 in the scene's name.
    const GreyPicture big = scale(symbol, 27.0, Resampling::kBicubic);
    print_on(&s.picture, big, (kWidth - big.width) / 2, (kHeight - big.height) / 2);
    blur(&s.picture, 15);
    scenes.push_back(std::move(s));
  }
  GreyPicture photo;
  std::string photo_source;
  // The default is relative to the working directory, unlike the corpus, which is found through
  // QRBENCH_SOURCE_DIR.
  const std::string photos = options.photos.empty() ? "../shared/realphotos" : options.photos;
  if (!small_photo(photos, &photo, &expected, &photo_source)) {
    std::fprintf(stderr, "qrscan-bench: no photo to enlarge\n");
    return 2;
  }
  scenes.push_back({"phone-sized photo (" + std::to_string(photo.width) + " x " +
                        std::to_string(photo.height) + " enlarged, JPEG quality 90)",
                    jpeg_round_trip(resize(photo, kWidth, kHeight, Resampling::kBicubic), 90),
                    expected});
  if (options.huge) {
    scenes.push_back({"noise, no symbol", white_noise(12000, 12000, 6), std::nullopt});
  }

  // The warm-up picture holds a symbol, so that every decoder runs its whole
  // path once before the measured decode.
  GreyPicture warm_up;
  std::string warm_expected;
  if (!corpus_symbol("versions/v01_H.png", &warm_up, &warm_expected)) return 2;

  std::vector<std::unique_ptr<BenchDecoder>> decoders = make_decoders();
  // Read once all scenes are built, so that it includes them.
  const long parent_kib = status_kib("VmRSS");

  std::printf("## qrscan-bench --large\n\n");
  std::printf("Measured on %s.  \n", machine.c_str());
  std::printf("Command: `%s`; each time is the fastest of %d run%s.  \n", command.c_str(), repeat,
              repeat == 1 ? "" : "s");
  std::printf("The photo: %s.  \n", photo_source.c_str());
  std::printf("Resident size of the process holding the scenes: %.1f MiB.\n",
              static_cast<double>(parent_kib) / 1024.0);

  for (const Scene& scene : scenes) {
    const double pixels = static_cast<double>(scene.picture.width) * scene.picture.height;
    std::printf("\n### %s: %d x %d\n\n", scene.name.c_str(), scene.picture.width,
                scene.picture.height);
    std::printf("| decoder | result | ms | peak MiB above base | bytes per pixel |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    for (auto& decoder : decoders) {
      const Measured m =
          measure_in_child(decoder.get(), warm_up, scene.picture, repeat, options.limit_seconds);
      if (m.stopped) {
        // The limit is in seconds but the column in milliseconds, so the format appends 000: a
        // limit of 60 prints as > 60000.
        std::printf("| %s | stopped | > %d000 | – | – |\n", decoder->name().c_str(),
                    options.limit_seconds);
        continue;
      }
      const double above_kib = static_cast<double>(m.report.peak_kib - m.report.base_kib);
      if (!m.ran) {
        std::printf("| %s | failed to run | – | – | – |\n", decoder->name().c_str());
        continue;
      }
      // For 12 million pixels, 46875 KiB above the base print as 45.8 MiB and 4.00 bytes per
      // pixel.
      std::printf("| %s | %s | %.0f | %.1f | %.2f |\n", decoder->name().c_str(),
                  outcome_text(m, scene.expected).c_str(), m.report.ms, above_kib / 1024.0,
                  above_kib * 1024.0 / pixels);
    }
  }
  std::printf(
      "\nEach decode runs in a child process forked for it, which first decodes a small "
      "symbol (loading the decoder's code and one-time state), then sets its peak resident "
      "size back to its present size (the base) and decodes the scene, held in memory as an "
      "8-bit grey plane. \"peak above base\" is VmHWM after the decode less the base: all the "
      "decode allocated and touched, the scene itself not included. \"–\": nothing decoded.\n");
  return 0;
}

}  // namespace qrbench
