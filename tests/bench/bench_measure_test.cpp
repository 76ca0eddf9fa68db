// The --large mode's measurement: the memory a decode allocates and touches
// is counted, and nothing else.
#include "bench/bench_measure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace qrbench;

constexpr size_t kMiB = size_t{1} << 20;

// AddressSanitizer keeps shadow memory and a quarantine of freed blocks, so
// under it a decode's resident peak is well above what it allocates: only the
// lower bounds hold there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Allocates and touches the given amount in blocks of the given size, then
// frees it all: a decode's scratch memory. The first call (the warm-up) may
// keep some memory for good, as a decoder's one-time state would, after a
// passing peak of twice that.
class FakeDecoder : public BenchDecoder {
 public:
  FakeDecoder(size_t bytes, size_t block, size_t kept_on_first_call = 0, int sleep_seconds = 0)
      : bytes_(bytes), block_(block), kept_(kept_on_first_call), sleep_(sleep_seconds) {}
  std::string name() const override { return "fake"; }
  bool decode(const GreyPicture&, std::string* out) override {
    if (calls_++ == 0) {
      state_.assign(kept_, 1);
      if (kept_ > 0) {
        // A passing peak of the warm-up, above what the decode will use.
        std::vector<char> passing(kept_ * 2, 1);
        seen_ = passing[kept_];
      }
      return false;
    }
    if (sleep_ > 0) sleep(static_cast<unsigned>(sleep_));
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t done = 0; done < bytes_; done += block_) {
      blocks.emplace_back(new char[block_]);
      std::memset(blocks.back().get(), 1, block_);
    }
    *out = "decoded";
    return true;
  }

 private:
  size_t bytes_, block_, kept_;
  int sleep_;
  int calls_ = 0;
  std::vector<char> state_;
  char seen_ = 0;
};

double above_mib(const Measured& m) {
  return static_cast<double>(m.report.peak_kib - m.report.base_kib) / 1024.0;
}

GreyPicture tiny() {
  GreyPicture p;
  p.width = p.height = 1;
  p.pixels = {255};
  return p;
}

TEST(BenchMeasure, CountsWhatTheDecodeTouchesAndHandsBackItsBytes) {
  struct Case {
    const char* what;
    size_t bytes, block;
  };
  for (const Case& c : {Case{"nothing", 0, 1}, Case{"one 40 MiB block", 40 * kMiB, 40 * kMiB},
                        Case{"40 MiB in 64 KiB blocks", 40 * kMiB, 64 * 1024}}) {
    SCOPED_TRACE(c.what);
    FakeDecoder decoder(c.bytes, c.block);
    const Measured m = measure_in_child(&decoder, tiny(), tiny(), 2, 60);
    ASSERT_TRUE(m.ran);
    EXPECT_FALSE(m.stopped);
    EXPECT_EQ(m.report.found, 1);
    EXPECT_EQ(m.bytes, "decoded");
    EXPECT_GE(m.report.ms, 0.0);
    const double want = static_cast<double>(c.bytes) / static_cast<double>(kMiB);
    EXPECT_GE(above_mib(m), want);
    if (!kAddressSanitizer) {
      EXPECT_LT(above_mib(m), want + 8.0);
    }
  }
}

TEST(BenchMeasure, FreeMemoryTheBenchmarkKeepsDoesNotHideTheDecodesMemory) {
  // Blocks freed below a block still in use stay resident in the heap; a
  // child reusing them would add nothing to its resident size.
  std::vector<std::unique_ptr<char[]>> freed;
  for (int i = 0; i < 1024; ++i) {
    freed.emplace_back(new char[64 * 1024]);
    std::memset(freed.back().get(), 1, 64 * 1024);
  }
  std::unique_ptr<char[]> fence(new char[64]);
  freed.clear();
  FakeDecoder decoder(40 * kMiB, 64 * 1024);
  const Measured m = measure_in_child(&decoder, tiny(), tiny(), 1, 60);
  ASSERT_TRUE(m.ran);
  EXPECT_GE(above_mib(m), 40.0);
}

TEST(BenchMeasure, TheWarmUpsStateAndPeakAreNotTheDecodes) {
  FakeDecoder decoder(40 * kMiB, 40 * kMiB, 30 * kMiB);
  const Measured m = measure_in_child(&decoder, tiny(), tiny(), 1, 60);
  ASSERT_TRUE(m.ran);
  EXPECT_GE(above_mib(m), 40.0);
  if (!kAddressSanitizer) {
    EXPECT_LT(above_mib(m), 48.0);
  }
  EXPECT_GE(m.report.base_kib, 30 * 1024);
}

TEST(BenchMeasure, ADecodePastTheTimeLimitIsStopped) {
  FakeDecoder decoder(0, 1, 0, 30);
  const Measured m = measure_in_child(&decoder, tiny(), tiny(), 1, 1);
  EXPECT_TRUE(m.stopped);
  EXPECT_FALSE(m.ran);
}

}  // namespace
