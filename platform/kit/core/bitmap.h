// Bitmaps from the module's embedded PNG resources, by integer id. The kit
// does not know where the resources live: the module (or a test) registers
// a provider that hands out the PNG bytes of an id.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/kit/core/types.h"

class CDrawContext;

namespace kit {

struct PngData {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};
// Returns {nullptr, 0} for an id that is not shipped.
using BitmapProvider = PngData (*)(int id);

// Installs the provider (null removes it); returns the previous one.
BitmapProvider set_bitmap_provider(BitmapProvider provider);

// Width and height from a PNG header; false when the bytes are no PNG.
bool png_size(const unsigned char* data, std::size_t size, int* width, int* height);

}  // namespace kit

class CBitmap : public CBaseObject {
 public:
  // A missing or unreadable resource gives a 0 x 0 bitmap that draws nothing
  // (isLoaded false) and one line on stderr.
  explicit CBitmap(long resourceId);
  // A bitmap of PNG bytes (copied).
  CBitmap(const unsigned char* png, std::size_t size);

  CCoord getWidth() const { return width_; }
  CCoord getHeight() const { return height_; }
  long getResourceID() const { return resource_id_; }
  bool isLoaded() const { return width_ > 0 && height_ > 0; }

  // Draws the bitmap's region at `offset`, sized like `rect`, into `rect`.
  void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0));
  // Alpha-blended: the PNG's own alpha, as every draw here.
  void drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0));
  void drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0),
                      unsigned char alpha = 128);

  // The encoded bytes and the drawing layer's decoded image, kept here so
  // a bitmap is decoded once.
  const std::vector<unsigned char>& png() const { return png_; }
  const std::shared_ptr<void>& decoded() const { return decoded_; }
  void set_decoded(std::shared_ptr<void> image) { decoded_ = std::move(image); }

 private:
  void adopt(const unsigned char* png, std::size_t size);

  long resource_id_ = -1;
  CCoord width_ = 0;
  CCoord height_ = 0;
  std::vector<unsigned char> png_;
  std::shared_ptr<void> decoded_;
};
