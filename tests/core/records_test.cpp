/*
 * Pins down the layout, bounds and ownership rules of the core records. Grids and planes are built
 * by hand in small sizes, so that an expected index or row can be worked out on paper. Decoder
 * contexts and images go through create or init, use and release, with release repeated to show
 * that it tolerates an already emptied record.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "core/qr_records.h"

using namespace qrscan;

namespace {

QrDecodedSymbol decoded_with_bytes() {
  QrDecodedSymbol s;
  s.frame.version = 2;
  s.data.bytes.assign(3, 'a');
  return s;
}

TEST(ModuleGrid, ModuleXYIsColumnMajorAndErasuresAreFound) {
  QrModuleGrid grid{.version = 1, .size = 3, .stride = 4, .modules = std::vector<uint8_t>(12, 0)};
  grid.at(2, 1) = 1;
  // Column 2, row 1 with stride 4 is index 2 * 4 + 1 = 9.
  EXPECT_EQ(grid.modules[2 * 4 + 1], 1);
  EXPECT_FALSE(grid.any_erased());
  // The padding of a row past size counts: stride * size cells are the grid.
  grid.modules[3] = kQrErasedModule;
  EXPECT_TRUE(grid.any_erased());
  // A grid claiming more cells than it holds is read only as far as it goes.
  QrModuleGrid short_grid{
      .version = 1, .size = 21, .stride = 21, .modules = std::vector<uint8_t>(4, 0)};
  // Size 21 with stride 21 claims 441 cells, but the vector holds 4.
  EXPECT_FALSE(short_grid.any_erased());
  EXPECT_FALSE(QrModuleGrid{}.any_erased());
}

TEST(PlaneView, PictureRowsRunFromTheTopOfTheBottomFirstPlane) {
  // A 3 x 2 picture, rows 4 bytes apart, copied in and out again.
  const uint8_t picture[8] = {1, 2, 3, 99, 4, 5, 6, 99};
  std::vector<uint8_t> plane(6, 0);
  const QrPlaneView view{.plane = plane.data(), .width = 3, .height = 2};
  // The source stride of 4 skips the 99 that pads each row; the second picture row, 4 5 6, lands
  // first in the plane.
  qr_plane_from_picture(view, picture, 4);
  EXPECT_EQ(plane, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  EXPECT_EQ(view.picture_row(0), plane.data() + 3);
  EXPECT_EQ(view.picture_row(1), plane.data());
  uint8_t back[6] = {};
  qr_plane_to_picture(view, back, 3);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // The flip is height - 1 - y, here 2 - 1 - 0.25 = 0.75, and is its own inverse. These values are
  // exact in binary, so plain equality holds.
  EXPECT_EQ(view.picture_y(0.25f), 0.75f);
  EXPECT_EQ(view.picture_y(view.picture_y(0.25f)), 0.25f);
}

TEST(DecoderContext, ResultLookupAndAppend) {
  QrDecoder* d = qr_decoder_create();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qr_decoder_result(*d, 0), nullptr);
  EXPECT_EQ(qr_decoder_append(d, decoded_with_bytes()), 1);
  ASSERT_NE(qr_decoder_result(*d, 0), nullptr);
  EXPECT_EQ(qr_decoder_result(*d, 0)->data.bytes.size(), 3u);
  EXPECT_EQ(qr_decoder_result(*d, 1), nullptr);
  EXPECT_EQ(qr_decoder_result(*d, -1), nullptr);
  qr_decoder_clear_results(d);
  EXPECT_EQ(qr_decoder_result_count(*d), 0);
  EXPECT_EQ(qr_decoder_result(*d, 0), nullptr);
  qr_decoder_destroy(&d);
  EXPECT_EQ(d, nullptr);
  // The first destroy set d to null, so this one must accept a null decoder.
  qr_decoder_destroy(&d);
}

TEST(DecoderContext, FullResultListRefusesTheAppend) {
  QrDecoder* d = qr_decoder_create();
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < kQrResultCapacity; ++i) {
    QrDecodedSymbol s;
    s.frame.version = i + 1;
    EXPECT_EQ(qr_decoder_append(d, std::move(s)), i + 1);
  }
  EXPECT_EQ(qr_decoder_append(d, decoded_with_bytes()), 0);
  EXPECT_EQ(qr_decoder_result_count(*d), kQrResultCapacity);
  // The refused symbol has version 2, so the last slot still holding its own number shows that it
  // was not overwritten.
  EXPECT_EQ(qr_decoder_result(*d, kQrResultCapacity - 1)->frame.version, kQrResultCapacity);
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
  qr_grey_at(&g, &image, 2, 1);
  EXPECT_EQ(g, 50);
  // Index 1 * 3 + 2 = 5 gave 50 above. Here x equals the width: without a check on x, index 3
  // would give 30 from the next row.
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
