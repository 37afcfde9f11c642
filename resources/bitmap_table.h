// The generated table of embedded bitmaps (see tools/artwork).
#pragma once

#include <cstddef>

namespace res::detail {

struct BitmapEntry {
  int id;
  const unsigned char* data;
  std::size_t size;
};

extern const BitmapEntry bitmap_table[];
extern const std::size_t bitmap_count;

}  // namespace res::detail
