/*
 * Turns PNG bytes into bitmap objects without decoding any pixels. A constructor gets the bytes
 * from the registered provider or from its caller, adopt checks the header, copies the bytes and
 * sets the size, and the draw calls pass the bitmap on to the context. The provider is shared by
 * the whole process, so it has to be installed before a bitmap is built by id.
 */
#include "platform/kit/core/bitmap.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/kit/core/draw_context.h"

namespace kit {
namespace {
std::atomic<BitmapProvider> provider{nullptr};
}

BitmapProvider set_bitmap_provider(BitmapProvider p) { return provider.exchange(p); }

bool png_size(const unsigned char* data, std::size_t size, int* width, int* height) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
  if (data == nullptr || size < 24 || std::memcmp(data, signature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return false;
  auto be32 = [](const unsigned char* p) {
    // Widening each byte first keeps a high top byte from overflowing int. The bytes 00 00 01 40
    // give 320.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
  };
  std::uint32_t w = be32(data + 16), h = be32(data + 20);
  if (w == 0 || h == 0 || w > 1u << 16 || h > 1u << 16) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace kit

CBitmap::CBitmap(long resourceId) : resource_id_(resourceId) {
  kit::BitmapProvider p = kit::provider.load();
  kit::PngData blob = p != nullptr ? p(static_cast<int>(resourceId)) : kit::PngData{};
  adopt(blob.data, blob.size);
  if (!isLoaded()) std::fprintf(stderr, "kit: bitmap resource %ld is missing or not a PNG\n", resourceId);
}

CBitmap::CBitmap(const unsigned char* png, std::size_t size) { adopt(png, size); }

// Size and bytes are set only after the header passes, so rejected input leaves a 0 x 0 bitmap
// that isLoaded reports as false.
void CBitmap::adopt(const unsigned char* png, std::size_t size) {
  int w = 0, h = 0;
  if (!kit::png_size(png, size, &w, &h)) return;
  png_.assign(png, png + size);
  width_ = w;
  height_ = h;
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
  if (context != nullptr && isLoaded()) context->drawBitmap(*this, rect, offset, 255);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
  draw(context, rect, offset);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset, unsigned char alpha) {
  if (context != nullptr && isLoaded()) context->drawBitmap(*this, rect, offset, alpha);
}
