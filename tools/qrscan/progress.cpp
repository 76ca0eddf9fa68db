/*
 * Keeps one terminal line current by erasing and rewriting it in place, with rate and time left
 * averaged since construction. The shown_ flag ties drawing to clearing.
 */
#include "progress.h"

#include <cmath>

namespace qrscan_cli {

ProgressLine::ProgressLine(FILE* terminal, size_t total, bool enabled)
    : terminal_(terminal),
      total_(total),
      enabled_(enabled),
      start_(std::chrono::steady_clock::now()) {}

std::string ProgressLine::describe(size_t done, size_t total, double seconds) {
  std::string line = std::to_string(done) + "/" + std::to_string(total) + " pictures";
  // With no rate yet, the time left would divide by zero.
  if (done == 0 || seconds <= 0.0) return line;
  const double rate = static_cast<double>(done) / seconds;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, ", %.1f/s", rate);
  line += buffer;
  if (done < total) {
    const double left = static_cast<double>(total - done) / rate;
    // Rounding comes before the split into minutes, so 59.6 gives "1m 00s", not "60s".
    const long whole = std::lround(left);
    if (whole >= 60) {
      std::snprintf(buffer, sizeof buffer, ", about %ldm %02lds left", whole / 60, whole % 60);
    } else {
      std::snprintf(buffer, sizeof buffer, ", about %lds left", whole);
    }
    line += buffer;
  }
  return line;
}

void ProgressLine::update(size_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw and the final count skip the 100 ms limit, so the line can't stop short of the
  // total.
  if (shown_ && done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::fprintf(terminal_, "\r\033[K%s", describe(done, total_, seconds).c_str());
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  // Lets the next update redraw at once.
  shown_ = false;
}

}  // namespace qrscan_cli
