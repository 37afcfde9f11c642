// The non-uniform partition of an impulse response of L samples for base
// block size N0: stage s has block size N_s (N_0 = N0, then four times larger
// while that stays below 65536) and K_s segments of N_s samples (6 for every
// stage but the last, which has at least 2 and as many as it takes to cover
// the rest). Pure integer arithmetic, no state.
//
// N0 must be a power of two from 64 to 4096 (is_valid_base_block_size). For
// any other N0 the plan is refused: count_stages, count_segments and
// partitioned_length return 0, which the engine's allocation reports as "no
// blocks found"; an N0 of 0 would divide by zero and one that is not a power
// of two would give FFT sizes that overrun the stage buffers.
#pragma once

namespace partition {

inline constexpr int kSegmentsPerStage = 6;
// The largest power of two not above the segment count: 2^floor(log2 6).
inline constexpr int kGrowthFactor = 4;
inline constexpr int kBlockSizeBound = 65536;  // block sizes stay below it
inline constexpr int kMinBaseBlockSize = 64;
inline constexpr int kMaxBaseBlockSize = 4096;
// Stages with larger blocks run on "FFT Thread 1", the rest on the audio thread.
inline constexpr int kLargestInlineBlockSize = 4096;

// A power of two from kMinBaseBlockSize to kMaxBaseBlockSize.
bool is_valid_base_block_size(int base_block_size);

// 4 * N when 4 * N < 65536, else N.
int next_block_size(int block_size);
// S, the number of stages (at least 1; 0 for a refused N0).
int count_stages(int length, int base_block_size);
// K_s for stage s (0 when s >= S, or s < 0, or N0 refused).
int count_segments(int length, int base_block_size, int stage);
// T = sum of N_s * K_s: the zero-padded length of the partitioned IR (0 for a
// refused N0). Saturates at the int range instead of wrapping.
int partitioned_length(int length, int base_block_size);

// N_s (0 for a refused N0 or s < 0; stages past S still follow the rule).
int stage_block_size(int base_block_size, int stage);
// O_s = sum of N_k * K_k over the stages before s: the first IR sample that
// stage s convolves.
int stage_offset(int length, int base_block_size, int stage);
bool computed_on_worker(int block_size);

// ln x / ln 2, in double precision.
double log_base_2(double x);
// floor(x + 0.5), in double precision.
double round_half_up(double x);
// FFT order of a stage: integer part of round_half_up(log_base_2(2 * N)), so
// 2^order == 2 * N for a power-of-two N.
int fft_order(int block_size);

}  // namespace partition
