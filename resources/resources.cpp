/*
 * Looks a bitmap up by id in a linear scan of the table; the first match wins.
 */
#include "resources/resources.h"

#include "resources/bitmap_table.h"

namespace res {

Blob find_bitmap(int id) {
  for (std::size_t i = 0; i < detail::bitmap_count; ++i)
    if (detail::bitmap_table[i].id == id) return {detail::bitmap_table[i].data, detail::bitmap_table[i].size};
  return {nullptr, 0};
}

}  // namespace res
