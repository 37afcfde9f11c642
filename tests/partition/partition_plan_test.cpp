/*
 * Pins down how an IR of a given length is cut into stages of segments, with block sizes that grow
 * from a base size. The layout is rebuilt from the stage count, block size and segment count
 * functions and compared with worked tables. The total length and the stage offsets are checked
 * against the same layouts, so the functions must agree with one another. A sweep over many
 * lengths then confirms that padding a length to its total does not change its plan.
 */
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/partition_plan.h"

namespace {

using Layout = std::vector<std::pair<int, int>>;  // (N_s, K_s) per stage

// A refused base size yields no stages, so the result is empty.
Layout layout_of(int length, int n0) {
  Layout out;
  const int stages = partition::count_stages(length, n0);
  for (int s = 0; s < stages; ++s)
    out.emplace_back(partition::stage_block_size(n0, s), partition::count_segments(length, n0, s));
  return out;
}

struct PlanCase {
  int length;
  int n0;
  Layout layout;
  int total;
};

TEST(PartitionPlan, WorkedLayoutsAndEdgeCases) {
  // Length 8192 with base 128: six blocks of 128 and six of 512 cover 3840, the remaining 4352
  // need three of 2048, total 9984. With base 64 the first three stages cover 8064; the last 128
  // samples would fit one block of 4096, but a stage has at least two, hence 16256.
  const std::vector<PlanCase> cases{
      // The constructor's first table, for every base size.
      {8192, 64, {{64, 6}, {256, 6}, {1024, 6}, {4096, 2}}, 16256},
      {8192, 128, {{128, 6}, {512, 6}, {2048, 3}}, 9984},
      {8192, 256, {{256, 6}, {1024, 6}, {4096, 2}}, 15872},
      {8192, 512, {{512, 6}, {2048, 3}}, 9216},
      {8192, 1024, {{1024, 6}, {4096, 2}}, 14336},
      {8192, 2048, {{2048, 4}}, 8192},
      {8192, 4096, {{4096, 2}}, 8192},
      {44100, 128, {{128, 6}, {512, 6}, {2048, 6}, {8192, 4}}, 48896},
      {44100, 256, {{256, 6}, {1024, 6}, {4096, 6}, {16384, 2}}, 65024},
      {44100, 4096, {{4096, 6}, {16384, 2}}, 57344},
      {2646000, 128, {{128, 6}, {512, 6}, {2048, 6}, {8192, 6}, {32768, 79}}, 2653952},
      {2646000, 256, {{256, 6}, {1024, 6}, {4096, 6}, {16384, 160}}, 2653696},
      {2646000, 4096, {{4096, 6}, {16384, 160}}, 2646016},
      // The longest IR the loader accepts.
      {3968999, 128, {{128, 6}, {512, 6}, {2048, 6}, {8192, 6}, {32768, 120}}, 3997440},
      {3968999, 256, {{256, 6}, {1024, 6}, {4096, 6}, {16384, 241}}, 3980800},
      // Empty and negative lengths: one minimal stage.
      {0, 128, {{128, 2}}, 256},
      {-5, 128, {{128, 2}}, 256},
      {0, 256, {{256, 2}}, 512},
      {-5, 256, {{256, 2}}, 512},
      // A coverage boundary adds no stage; one sample more adds a minimal one.
      {768, 128, {{128, 6}}, 768},
      {769, 128, {{128, 6}, {512, 2}}, 1792},
      {65280, 128, {{128, 6}, {512, 6}, {2048, 6}, {8192, 6}}, 65280},
      {65281, 128, {{128, 6}, {512, 6}, {2048, 6}, {8192, 6}, {32768, 2}}, 130816},
      // Past the largest block size the last stage grows beyond 6.
      {261889, 128, {{128, 6}, {512, 6}, {2048, 6}, {8192, 6}, {32768, 7}}, 294656},
      {122881, 4096, {{4096, 6}, {16384, 7}}, 139264},
      // Refused base sizes: no plan at all.
      {8192, 0, {}, 0},
      {8192, -128, {}, 0},
      {8192, 300, {}, 0},
      {8192, 380, {}, 0},
      {8192, 7999, {}, 0},
      {8192, 32, {}, 0},
      {8192, 8192, {}, 0},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.length) + " N0 " + std::to_string(c.n0));
    EXPECT_EQ(partition::is_valid_base_block_size(c.n0), !c.layout.empty());
    EXPECT_EQ(layout_of(c.length, c.n0), c.layout);
    EXPECT_EQ(partition::partitioned_length(c.length, c.n0), c.total);
    const int stages = static_cast<int>(c.layout.size());
    // Stage numbers just past the end, well past it and below zero count no segments.
    EXPECT_EQ(partition::count_segments(c.length, c.n0, stages), 0);
    EXPECT_EQ(partition::count_segments(c.length, c.n0, stages + 3), 0);
    EXPECT_EQ(partition::count_segments(c.length, c.n0, -1), 0);
    // Every stage starts where the stages before it end, at 2 N_s - 2 N0.
    int offset = 0;
    for (int s = 0; s < stages; ++s) {
      EXPECT_EQ(partition::stage_offset(c.length, c.n0, s), offset) << "stage " << s;
      // Holds because a full stage has six blocks and the next block is four times larger: with
      // base 128 the second stage starts at 6 * 128 = 768 = 2 * 512 - 256.
      EXPECT_EQ(offset, 2 * c.layout[s].first - 2 * c.n0) << "stage " << s;
      offset += c.layout[s].first * c.layout[s].second;
    }
  }
}

TEST(PartitionPlan, PaddedLengthHasTheSameLayoutForEveryBaseSize) {
  std::vector<int> lengths;
  for (int l = -3; l <= 70000; l += 37) lengths.push_back(l);
  // The fixed seed makes a failing length come back on the next run.
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> dist(1, 4100000);
  for (int i = 0; i < 3000; ++i) lengths.push_back(dist(rng));
  for (int n0 = partition::kMinBaseBlockSize; n0 <= partition::kMaxBaseBlockSize; n0 *= 2) {
    for (int l : lengths) {
      const int t = partition::partitioned_length(l, n0);
      ASSERT_GE(t, l) << "N0 " << n0;
      // With base 128, length 769 pads to 1792, and 1792 again gives six blocks of 128 and two of
      // 512.
      ASSERT_EQ(layout_of(t, n0), layout_of(l, n0)) << "L " << l << " N0 " << n0;
    }
  }
}

TEST(PartitionPlan, BlockGrowthFftOrderAndWorkerSplit) {
  const std::vector<std::pair<int, int>> growth{{64, 256},     {128, 512},     {4096, 16384},
                                                {8192, 32768}, {16384, 16384}, {32768, 32768}};
  // Sizes grow fourfold up to 32768; 16384 stays as it is because four times would pass that
  // limit.
  for (auto [n, next] : growth) EXPECT_EQ(partition::next_block_size(n), next) << n;
  for (int n = 64; n <= 32768; n *= 2) {
    const int order = partition::fft_order(n);
    // The transform spans two blocks, so a block of 64 needs order 7.
    EXPECT_EQ(1 << order, 2 * n) << n;
    EXPECT_EQ(partition::computed_on_worker(n), n > 4096) << n;
  }
  EXPECT_DOUBLE_EQ(partition::log_base_2(65536.0), 16.0);
  EXPECT_DOUBLE_EQ(partition::round_half_up(2.5), 3.0);
  // Halves go up, not away from zero, so -2.5 becomes -2.
  EXPECT_DOUBLE_EQ(partition::round_half_up(-2.5), -2.0);
}

}  // namespace
