#include <gtest/gtest.h>

#include <vector>

#include "impulse/ir_overview.h"

namespace {

using impulse::compute_ir_overview;
using impulse::kIrOverviewColumns;
using impulse::kIrOverviewHeight;

std::vector<float> overview(const std::vector<float>& samples, int frames, int floor_db) {
  std::vector<float> target(kIrOverviewColumns, -1.0f);
  compute_ir_overview(target.data(), samples.data(), kIrOverviewColumns, kIrOverviewHeight, frames, floor_db);
  return target;
}

TEST(IrOverview, ColumnHeightsFromPeakLevels) {
  struct Case {
    float peak;
    int floor_db;
    float height;
  };
  const Case cases[] = {
      {0.1f, -100, 144.0f},   // -20 dB of 100
      {1.0f, -100, 180.0f},   // full scale
      {2.0f, -100, 180.0f},   // limited to full scale
      {-0.5f, -80, 180.0f * (-6.0206f + 80.0f) / 80.0f},
      {0.001f, -100, 72.0f},  // -60 dB
      {1e-5f, -80, 0.0f},     // below the floor
      {0.0f, -120, 0.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> x(kIrOverviewColumns * 4, 0.0f);
    x[4 * 7 + 2] = c.peak;  // column 7
    std::vector<float> o = overview(x, static_cast<int>(x.size()), c.floor_db);
    EXPECT_NEAR(o[7], c.height, 1e-3f) << c.peak << " at " << c.floor_db;
    EXPECT_EQ(o[6], 0.0f);
    EXPECT_EQ(o[8], 0.0f);
  }
}

TEST(IrOverview, ColumnWidthAndUnshownRest) {
  // 565 x 7 + 300 frames: 7 samples a column, the last 300 not shown.
  const int frames = kIrOverviewColumns * 7 + 300;
  std::vector<float> x(frames, 0.0f);
  x[7 * 10 + 6] = 1.0f;               // last sample of column 10
  x[7 * 11] = 0.1f;                   // first of column 11
  x[kIrOverviewColumns * 7 + 5] = 1;  // past the shown part
  std::vector<float> o = overview(x, frames, -100);
  EXPECT_FLOAT_EQ(o[10], 180.0f);
  EXPECT_NEAR(o[11], 144.0f, 1e-3f);
  EXPECT_EQ(o[kIrOverviewColumns - 1], 0.0f);

  // Shorter than the columns: one sample each, zeros past the end.
  std::vector<float> s(kIrOverviewColumns, 0.0f);
  for (int i = 0; i < 100; ++i) s[i] = 1.0f;
  o = overview(s, 100, -80);
  EXPECT_FLOAT_EQ(o[99], 180.0f);
  EXPECT_EQ(o[100], 0.0f);
  EXPECT_EQ(o[564], 0.0f);

  // Silence is 0 everywhere, and every column is written.
  std::vector<float> silent(kIrOverviewColumns * 2, 0.0f);
  for (float v : overview(silent, static_cast<int>(silent.size()), -120)) EXPECT_EQ(v, 0.0f);
}

TEST(IrOverview, FloorByBitDepth) {
  EXPECT_EQ(impulse::overview_floor_db(32), -120);
  EXPECT_EQ(impulse::overview_floor_db(24), -100);
  EXPECT_EQ(impulse::overview_floor_db(20), -90);
  EXPECT_EQ(impulse::overview_floor_db(16), -80);
  EXPECT_EQ(impulse::overview_floor_db(0), -80);
  EXPECT_EQ(impulse::overview_floor_db(8), -80);
}

}  // namespace
