/*
 * Checks the progress text worked out from counts and seconds, and that a disabled line leaves its
 * stream untouched.
 */
#include "progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using qrscan_cli::ProgressLine;

TEST(ProgressLine, DescribesCountRateAndTimeLeft) {
  // In the third case 10 pictures in 4 s make 2.5/s, so the 330 left take 132 s, shown as 2m 12s.
  const struct {
    size_t done, total;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 10, 0.0, "0/10 pictures"},
      {5, 10, 2.0, "5/10 pictures, 2.5/s, about 2s left"},
      {10, 340, 4.0, "10/340 pictures, 2.5/s, about 2m 12s left"},
      {340, 340, 4.0, "340/340 pictures, 85.0/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine::describe(c.done, c.total, c.seconds), c.text);
  }
}

TEST(ProgressLine, WritesNothingWhenDisabled) {
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  {
    // The braces end the object's life before the position is read, so its destructor is covered
    // too.
    ProgressLine off(sink, 50, false);
    off.update(1);
    off.update(50);
    off.clear();
  }
  EXPECT_EQ(std::ftell(sink), 0L);
  ProgressLine on(sink, 50, true);
  on.update(1);
  on.clear();
  EXPECT_GT(std::ftell(sink), 0L);
  std::fclose(sink);
}

}  // namespace
