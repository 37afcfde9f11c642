// The embedded bitmaps: every id the editor loads is there, decodes at its
// size with its frames, and nothing else is shipped; the artwork is drawn
// the same way every time.
#include "resources/resources.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct Expected {
  int id;
  int width;
  int height;
  int frames;
};

// The editor's bitmaps: size of the whole strip, frames stacked vertically.
constexpr Expected kBitmaps[] = {
    {130, 607, 383, 1},  {131, 350, 100, 1},  {132, 14, 28, 2},   {133, 40, 96, 3},   {134, 40, 32, 1},
    {135, 40, 96, 3},    {136, 38, 2432, 64}, {137, 38, 2470, 65}, {138, 38, 2470, 65}, {142, 16, 32, 2},
    {143, 16, 32, 2},    {144, 20, 40, 2},    {145, 597, 197, 1}, {146, 85, 12, 1},   {147, 67, 32, 2},
    {148, 22, 26, 2},    {149, 599, 196, 1},  {150, 599, 134, 1}, {151, 599, 134, 1}, {154, 473, 99, 1},
    {159, 12, 28, 2},    {160, 12, 28, 2},
};

const Expected& expected(int id) {
  for (const auto& e : kBitmaps)
    if (e.id == id) return e;
  throw std::runtime_error("no such bitmap in the table");
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Reader {
  const unsigned char* data;
  std::size_t left;
};

cairo_status_t read_blob(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (length > r->left) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(r->data, length, out);
  r->data += length;
  r->left -= length;
  return CAIRO_STATUS_SUCCESS;
}

Surface decode(int id) {
  const res::Blob blob = res::find_bitmap(id);
  if (!blob.data) return Surface(nullptr, cairo_surface_destroy);
  Reader reader{blob.data, blob.size};
  return Surface(cairo_image_surface_create_from_png_stream(read_blob, &reader), cairo_surface_destroy);
}

// One decoded bitmap with pixel access.
struct Image {
  Surface surface;
  int width = 0, height = 0, stride = 0;
  const unsigned char* data = nullptr;

  explicit Image(int id) : surface(decode(id)) {
    if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_flush(surface.get());
    width = cairo_image_surface_get_width(surface.get());
    height = cairo_image_surface_get_height(surface.get());
    stride = cairo_image_surface_get_stride(surface.get());
    data = cairo_image_surface_get_data(surface.get());
  }
  bool ok() const { return data != nullptr; }
  unsigned pixel(int x, int y) const {
    unsigned v;
    std::memcpy(&v, data + y * stride + 4 * x, 4);
    return v;
  }
  int red(int x, int y) const { return (pixel(x, y) >> 16) & 0xff; }
  int green(int x, int y) const { return (pixel(x, y) >> 8) & 0xff; }
  int blue(int x, int y) const { return pixel(x, y) & 0xff; }
  double luma(int x, int y) const { return 0.299 * red(x, y) + 0.587 * green(x, y) + 0.114 * blue(x, y); }
  // Pixels of frame a that differ from the same pixel of frame b.
  int frame_difference(int a, int b, int frame_height) const {
    int n = 0;
    for (int y = 0; y < frame_height; ++y)
      for (int x = 0; x < width; ++x)
        n += (pixel(x, a * frame_height + y) & 0xffffff) != (pixel(x, b * frame_height + y) & 0xffffff);
    return n;
  }
};

TEST(Bitmaps, EachDecodesAtItsSizeWithDistinctFrames) {
  for (const auto& e : kBitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(e.id));
    const Image image(e.id);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width, e.width);
    ASSERT_EQ(image.height, e.height);
    ASSERT_EQ(e.height % e.frames, 0);
    EXPECT_EQ(cairo_image_surface_get_format(image.surface.get()), CAIRO_FORMAT_RGB24) << "bitmaps are opaque";
    // Each frame is a picture of its own: neighbours never repeat.
    const int fh = e.height / e.frames;
    for (int f = 1; f < e.frames; ++f) EXPECT_GT(image.frame_difference(f - 1, f, fh), 0) << "frames " << f - 1 << ", " << f;
  }
}

TEST(Bitmaps, OnlyTheUsedIdsAreShipped) {
  std::set<int> shipped;
  for (int id = -1; id < 1000; ++id) {
    const res::Blob blob = res::find_bitmap(id);
    EXPECT_EQ(blob.data == nullptr, blob.size == 0) << id;
    if (blob.data) shipped.insert(id);
  }
  std::set<int> used;
  for (const auto& e : kBitmaps) used.insert(e.id);
  EXPECT_EQ(shipped, used);
  for (int id : {139, 140, 141, 152, 153, 155, 156, 157, 158}) EXPECT_EQ(res::find_bitmap(id).data, nullptr) << id;
}

// The knob pointer is the white stroke on the cap; its direction, measured
// clockwise from 12 o'clock, runs from -135 degrees (7:30) to +135 (4:30).
TEST(Bitmaps, KnobPointersSweepFromMinimumToMaximum) {
  for (int id : {136, 137, 138}) {
    SCOPED_TRACE("bitmap " + std::to_string(id));
    const Image image(id);
    ASSERT_TRUE(image.ok());
    const int frames = expected(id).frames, size = 38;
    for (int f = 0; f < frames; ++f) {
      double sx = 0, sy = 0;
      int n = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          const double dx = x + 0.5 - 19, dy = y + 0.5 - 19, r = std::hypot(dx, dy);
          const int py = f * size + y;
          if (r > 3 && r < 12 && image.red(x, py) > 220 && image.green(x, py) > 220 && image.blue(x, py) > 220) {
            sx += dx;
            sy += dy;
            ++n;
          }
        }
      ASSERT_GE(n, 8) << "frame " << f << " has no clear pointer";
      const double clockwise_from_top = std::atan2(sx, -sy) * 180 / M_PI;
      const double want = -135 + 270.0 * f / (frames - 1);
      EXPECT_NEAR(clockwise_from_top, want, 8) << "frame " << f;
    }
  }
}

// The value arc on the ring: a unipolar knob's grows from the minimum, a
// bipolar knob's from 12 o'clock, where frame 32 shows none.
TEST(Bitmaps, KnobValueArcsGrowFromTheirOrigin) {
  struct Arc {
    int left = 0, right = 0, total = 0;
  };
  auto arc = [](const Image& image, int f) {
    Arc a;
    for (int y = 0; y < 38; ++y)
      for (int x = 0; x < 38; ++x) {
        const double dx = x + 0.5 - 19, dy = y + 0.5 - 19, r = std::hypot(dx, dy);
        const int py = f * 38 + y;
        const int red = image.red(x, py), green = image.green(x, py), blue = image.blue(x, py);
        if (r < 14 || r > 18 || green < 120 || green < red + 30 || green < blue + 60) continue;
        ++a.total;
        if (dx < -2.5) ++a.left;
        if (dx > 2.5) ++a.right;
      }
    return a;
  };
  for (int id : {136, 138}) {
    SCOPED_TRACE("unipolar " + std::to_string(id));
    const Image image(id);
    ASSERT_TRUE(image.ok());
    const int last = expected(id).frames - 1;
    EXPECT_EQ(arc(image, 0).total, 0);
    EXPECT_GT(arc(image, last).left, 0);
    EXPECT_GT(arc(image, last).right, 0);
    // Grows frame by frame, give or take a few edge pixels of anti-aliasing.
    for (int f = 1; f <= last; ++f) EXPECT_GE(arc(image, f).total, arc(image, f - 1).total - 3) << "frame " << f;
  }
  const Image image(137);
  ASSERT_TRUE(image.ok());
  for (int f = 0; f < 65; ++f) {
    SCOPED_TRACE("bipolar frame " + std::to_string(f));
    const Arc a = arc(image, f);
    if (f == 32) {
      EXPECT_EQ(a.total, 0);
    }
    if (f < 30) {
      EXPECT_GT(a.left, 0);
    }
    if (f < 32) {
      EXPECT_EQ(a.right, 0);
    }
    if (f > 34) {
      EXPECT_GT(a.right, 0);
    }
    if (f > 32) {
      EXPECT_EQ(a.left, 0);
    }
  }
}

TEST(Bitmaps, LitAndUnlitLampsDifferAtAGlance) {
  for (int id : {142, 143, 144}) {
    SCOPED_TRACE("bitmap " + std::to_string(id));
    const Image image(id);
    ASSERT_TRUE(image.ok());
    const int size = image.width, c = size / 2;
    auto centre_luma = [&](int frame) {
      double sum = 0;
      for (int y = c - 3; y < c + 3; ++y)
        for (int x = c - 3; x < c + 3; ++x) sum += image.luma(x, frame * size + y);
      return sum / 36;
    };
    EXPECT_GT(centre_luma(1) - centre_luma(0), 80) << "off " << centre_luma(0) << ", on " << centre_luma(1);
  }
}

// The about box's two black text lines sit on its lower rows.
TEST(Bitmaps, AboutBoxTextRowsArePlainAndLight) {
  const Image image(131);
  ASSERT_TRUE(image.ok());
  double darkest = 255;
  for (int y = 72; y < 96; ++y)
    for (int x = 4; x < 204; ++x) darkest = std::min(darkest, image.luma(x, y));
  EXPECT_GT(darkest, 200);
}

// The band tab view draws the EQ page's bitmap from its own top left corner,
// so that bitmap's rows 99 to 111 show in the band tab strip right of the
// five 22-pixel tabs: whatever the EQ page has there must read as a plain
// strip, not a cut-off piece of the page.
TEST(Bitmaps, BandTabStripBackdropIsPlain) {
  const Image image(151);
  ASSERT_TRUE(image.ok());
  const unsigned first = image.pixel(110, 99) & 0xffffff;
  int odd = 0;
  for (int y = 99; y < 112; ++y)
    for (int x = 110; x < 473; ++x) odd += (image.pixel(x, y) & 0xffffff) != first;
  EXPECT_EQ(odd, 0);
}

std::vector<unsigned char> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Bitmaps, GenerationIsDeterministicAndEmbeddedAsDrawn) {
  const auto base = std::filesystem::temp_directory_path() / ("tolv-artwork-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  for (const char* run : {"a", "b"}) {
    std::filesystem::create_directories(base / run);
    const std::string command = std::string("'") + TOLV_ARTWORK_TOOL + "' '" + (base / run).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const auto& e : kBitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(e.id));
    const auto name = std::to_string(e.id) + ".png";
    const auto a = read_file(base / "a" / name), b = read_file(base / "b" / name);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    const res::Blob blob = res::find_bitmap(e.id);
    ASSERT_NE(blob.data, nullptr);
    EXPECT_EQ(a, std::vector<unsigned char>(blob.data, blob.data + blob.size));
  }
  std::filesystem::remove_all(base);
}

}  // namespace
