/*
 * Checks the record functions one type at a time: QrSymbol, the QrDecoder context that collects
 * symbols, and QrImage. Each test fills a record, calls the init, clear, append or free function
 * on it and then reads the fields directly. Several tests repeat a free or destroy call, because
 * calling code may reach cleanup twice and the second call has to find nothing left to release.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/qr_records.h"

using namespace qrscan;

namespace {

QrSymbol symbol_with_buffers() {
  QrSymbol s{};
  s.matrix.assign(4, 1);
  s.codewords.assign(4, 2);
  s.erasures.assign(4, 1);
  s.data.assign(4, 'a');
  s.data_length = 3;
  s.version = 2;
  return s;
}

TEST(SymbolRecord, SecondFreeDoesNothing) {
  QrSymbol s = symbol_with_buffers();
  qr_symbol_free(&s);
  EXPECT_TRUE(s.matrix.empty());
  EXPECT_TRUE(s.data.empty());
  EXPECT_EQ(s.version, 0);
  // There is nothing to assert after this call; returning without a crash is the check.
  qr_symbol_free(&s);
}

TEST(SymbolRecord, ClearZeroesWithoutFreeing) {
  QrSymbol s = symbol_with_buffers();
  // The copy is taken before the clear, so its contents can show afterwards that clearing s did
  // not reach it.
  const QrSymbol copy = s;
  qr_symbol_clear(&s);
  EXPECT_TRUE(s.data.empty());
  EXPECT_EQ(s.data_length, 0);
  // A copy owns buffers of its own.
  EXPECT_EQ(copy.data, std::vector<uint8_t>(4, 'a'));
  EXPECT_EQ(copy.matrix, std::vector<uint8_t>(4, 1));
}

TEST(DecoderContext, ResultLookupAndAppend) {
  QrDecoder* d = qr_decoder_create();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qr_decoder_result(d, 0), nullptr);
  QrSymbol s = symbol_with_buffers();
  // The append returns the new number of results, so the first one gives 1 and 0 stays free to
  // mean refusal.
  EXPECT_EQ(qr_decoder_append(d, &s), 1);
  ASSERT_NE(qr_decoder_result(d, 0), nullptr);
  EXPECT_EQ(qr_decoder_result(d, 0)->data_length, 3);
  EXPECT_EQ(qr_decoder_result(d, 1), nullptr);
  EXPECT_EQ(qr_decoder_result(d, -1), nullptr);
  // The decode entry frees record 0 before destroying the context.
  qr_symbol_free(qr_decoder_result(d, 0));
  qr_decoder_destroy(&d);
  EXPECT_EQ(d, nullptr);
  // The first destroy set d to null through its address, so this call passes a pointer to null.
  qr_decoder_destroy(&d);
}

TEST(DecoderContext, FullResultListRefusesTheAppend) {
  QrDecoder* d = qr_decoder_create();
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < kQrResultCapacity; ++i) {
    QrSymbol s{};
    s.version = i + 1;
    EXPECT_EQ(qr_decoder_append(d, &s), i + 1);
  }
  QrSymbol extra = symbol_with_buffers();
  EXPECT_EQ(qr_decoder_append(d, &extra), 0);
  EXPECT_EQ(d->result_count, kQrResultCapacity);
  qr_symbol_free(&extra);
  qr_decoder_destroy(&d);
}

TEST(ImageRecord, InitAndDoubleFree) {
  QrImage image{};
  image.tile_threshold[3] = 77;
  qr_image_init(&image);
  EXPECT_EQ(image.tile_count, 4);
  EXPECT_EQ(image.tile_threshold[3], 77) << "init leaves the thresholds alone";
  image.grey = static_cast<uint8_t*>(std::malloc(6));
  image.binary = static_cast<uint8_t*>(std::malloc(6));
  image.width = 3;
  image.height = 2;
  for (int i = 0; i < 6; ++i) image.grey[i] = static_cast<uint8_t>(10 * i);
  uint8_t g = 1;
  // Column 2 of row 1 is index 1 * 3 + 2 = 5, which holds 10 * 5 = 50.
  qr_grey_at(&g, &image, 2, 1);
  EXPECT_EQ(g, 50);
  // Column 3 equals the width. Unchecked it would read index 3, the 30 that starts row 1, so the 0
  // proves a range check on x.
  qr_grey_at(&g, &image, 3, 0);
  EXPECT_EQ(g, 0);
  qr_grey_at(&g, &image, 0, 2);
  EXPECT_EQ(g, 0);
  qr_image_free(&image);
  EXPECT_EQ(image.grey, nullptr);
  EXPECT_EQ(image.width, 3);
  qr_image_free(&image);
  qr_image_free(nullptr);
}

}  // namespace
