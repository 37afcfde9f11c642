// The module's bitmaps, embedded by resource id.
#pragma once

#include <cstddef>

namespace res {

struct Blob {
  const unsigned char* data;
  std::size_t size;
};

// The PNG bytes of bitmap `id`; {nullptr, 0} for an id that is not shipped.
Blob find_bitmap(int id);

}  // namespace res
