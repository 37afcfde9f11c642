// Drawing primitives land on exact pixels; bitmaps blit the region asked
// for; strings are placed and recorded as asked.
#include <gtest/gtest.h>

#include <memory>

#include "tests/kit/kit_test_support.h"

namespace {

using kit_test::same;

// The tests draw on small white offscreen contexts and read the pixels back, so a primitive passes
// only if it lands on the expected positions. Canvas owns such a context and lists the pixels that
// are no longer white. span builds the run of columns or rows expected, and the total from
// inked_count catches stray pixels a row check would miss. Ink means different from white in red,
// green or blue, so drawing in white would go unnoticed. Bitmap tests get their PNG bytes from the
// kit_test helpers, and the aligned string test also reads a DrawTrace and measures the ink's
// bounds.
const CColor kInk{10, 20, 30, 255};

// The default size matters to the expected numbers: 39 is the last column and 29 the last row, and
// a full clip reads back as 40 x 30.
struct Canvas {
  std::unique_ptr<COffscreenContext> ctx;
  Canvas(int w = 40, int h = 30) : ctx(std::make_unique<COffscreenContext>(nullptr, w, h, kWhiteCColor)) {}
  CColor at(int x, int y) const { return ctx->getPixel(x, y); }
  // Pixels of row y (or column x) that are not white.
  std::vector<int> inked_row(int y) const {
    std::vector<int> xs;
    for (int x = 0; x < ctx->width(); ++x)
      if (!same(at(x, y), kWhiteCColor)) xs.push_back(x);
    return xs;
  }
  std::vector<int> inked_column(int x) const {
    std::vector<int> ys;
    for (int y = 0; y < ctx->height(); ++y)
      if (!same(at(x, y), kWhiteCColor)) ys.push_back(y);
    return ys;
  }
  int inked_count() const {
    int n = 0;
    for (int y = 0; y < ctx->height(); ++y) n += static_cast<int>(inked_row(y).size());
    return n;
  }
};

// Both ends are included: span(2, 5) is 2, 3, 4, 5. A range with from above to is empty.
std::vector<int> span(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST(KitDraw, StraightLinesCoverBothEndPointsInEitherDirection) {
  struct Case {
    CPoint from, to;
    bool horizontal;
    // fixed is the row of a horizontal line or the column of a vertical one; first and last are
    // the inclusive ends along the other axis. The line from (8, 5) to (2, 5) is row 5, columns 2
    // to 8.
    int fixed, first, last;
  } cases[] = {
      {{2, 5}, {8, 5}, true, 5, 2, 8},   {{8, 5}, {2, 5}, true, 5, 2, 8},
      {{3, 1}, {3, 20}, false, 3, 1, 20}, {{3, 20}, {3, 1}, false, 3, 1, 20},
      {{0, 29}, {39, 29}, true, 29, 0, 39}, {{7, 7}, {7, 7}, true, 7, 7, 7},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    canvas.ctx->setFrameColor(kInk);
    canvas.ctx->moveTo(c.from);
    canvas.ctx->lineTo(c.to);
    auto got = c.horizontal ? canvas.inked_row(c.fixed) : canvas.inked_column(c.fixed);
    EXPECT_EQ(got, span(c.first, c.last)) << c.from.h << "," << c.from.v << " -> " << c.to.h << "," << c.to.v;
    // The count rules out ink beside the line: columns 2 to 8 make 7 pixels, and the line from (7,
    // 7) to itself makes exactly one.
    EXPECT_EQ(canvas.inked_count(), c.last - c.first + 1);
    EXPECT_TRUE(same(canvas.at(c.horizontal ? c.first : c.fixed, c.horizontal ? c.fixed : c.first), kInk));
  }
}

TEST(KitDraw, SlantedLinesAndOffsetsAndWidth) {
  Canvas canvas;
  canvas.ctx->setFrameColor(kInk);
  canvas.ctx->moveTo(CPoint(0, 0));
  canvas.ctx->lineTo(CPoint(4, 4));
  for (int k = 0; k <= 4; ++k) EXPECT_TRUE(same(canvas.at(k, k), kInk)) << k;
  // One pixel per step and nothing else: softened edges or doubled corners would raise the count
  // above 5.
  EXPECT_EQ(canvas.inked_count(), 5);

  Canvas moved;
  moved.ctx->offset = CPoint(10, 10);
  moved.ctx->setFrameColor(kInk);
  // The second row of a width of 2 goes below the line: y 0 plus the offset 10 gives rows 10 and
  // 11, with 6 columns each, 12 pixels in all.
  moved.ctx->setLineWidth(2);
  moved.ctx->moveTo(CPoint(0, 0));
  moved.ctx->lineTo(CPoint(5, 0));
  EXPECT_EQ(moved.inked_row(10), span(10, 15));
  EXPECT_EQ(moved.inked_row(11), span(10, 15));
  EXPECT_EQ(moved.inked_count(), 12);
  CPoint pen;
  moved.ctx->getLoc(pen);
  // The pen is reported without the offset, as (5, 0) and not (15, 10), so callers can go on
  // drawing from it.
  EXPECT_EQ(pen, CPoint(5, 0));
}

TEST(KitDraw, PointsAreClippedToTheContextAndTheClipRectangle) {
  Canvas canvas(10, 10);
  // 10 is the first column or row past a 10 x 10 context. Both coordinates need their own check:
  // (-14, 3) taken as row times width plus column is 16, an index that lies within the 100 pixels.
  for (CPoint p : {CPoint(-1, -1), CPoint(10, 0), CPoint(0, 10), CPoint(-14, 3), CPoint(3, 197)})
    canvas.ctx->drawPoint(p, kInk);
  EXPECT_EQ(canvas.inked_count(), 0);
  canvas.ctx->drawPoint(CPoint(9, 9), kInk);
  canvas.ctx->drawPoint(CPoint(0, 0), CColor{1, 2, 3, 255});
  EXPECT_TRUE(same(canvas.at(9, 9), kInk));
  EXPECT_TRUE(same(canvas.at(0, 0), CColor{1, 2, 3, 255}));
  // The right and bottom edges of the clip are exclusive, so of the next three points (1, 3) and
  // (5, 3) are cut and (4, 4) is drawn. With the two points from before the clip that makes 3.
  canvas.ctx->setClipRect(CRect(2, 2, 5, 5));
  canvas.ctx->drawPoint(CPoint(1, 3), kInk);
  canvas.ctx->drawPoint(CPoint(5, 3), kInk);
  canvas.ctx->drawPoint(CPoint(4, 4), kInk);
  EXPECT_EQ(canvas.inked_count(), 3);
  EXPECT_TRUE(same(canvas.at(4, 4), kInk));
}

TEST(KitDraw, RectanglesFillTheirInsideAndFrameTheirOutermostPixels) {
  Canvas canvas;
  canvas.ctx->setFillColor(kInk);
  // Right and bottom are exclusive: columns 2 to 5 and rows 3 to 7, which is 4 x 5 pixels.
  canvas.ctx->fillRect(CRect(2, 3, 6, 8));
  EXPECT_EQ(canvas.inked_row(3), span(2, 5));
  EXPECT_EQ(canvas.inked_row(7), span(2, 5));
  EXPECT_TRUE(canvas.inked_row(8).empty());
  EXPECT_EQ(canvas.inked_count(), 4 * 5);

  Canvas framed;
  framed.ctx->setFrameColor(kInk);
  framed.ctx->drawRect(CRect(10, 10, 20, 15));
  EXPECT_EQ(framed.inked_row(10), span(10, 19));
  EXPECT_EQ(framed.inked_row(14), span(10, 19));
  EXPECT_EQ(framed.inked_row(12), (std::vector<int>{10, 19}));
  // Two full rows of 10 pixels plus two side pixels on each of the 3 rows between them, 26 in all;
  // a filled inside would give 50.
  EXPECT_EQ(framed.inked_count(), 10 * 2 + 3 * 2);

  // Past every edge: filled everywhere, no fault.
  Canvas all(12, 9);
  all.ctx->setFillColor(kInk);
  all.ctx->fillRect(CRect(-1, -1, 12 + 2, 9 + 2));
  EXPECT_EQ(all.inked_count(), 12 * 9);
}

TEST(KitDraw, ClipRectangleLimitsEveryPrimitive) {
  Canvas canvas;
  canvas.ctx->setClipRect(CRect(5, 5, 10, 10));
  canvas.ctx->setFillColor(kInk);
  canvas.ctx->fillRect(CRect(0, 0, 40, 30));
  canvas.ctx->setFrameColor(kInk);
  canvas.ctx->moveTo(CPoint(0, 20));
  canvas.ctx->lineTo(CPoint(39, 20));
  // Only the 5 x 5 clip is inked. The line on row 20 lies wholly outside it and must add nothing.
  EXPECT_EQ(canvas.inked_count(), 25);
  EXPECT_EQ(canvas.inked_row(5), span(5, 9));
  CRect clip;
  EXPECT_EQ(canvas.ctx->getClipRect(clip), CRect(5, 5, 10, 10));
  // A clip past the context is held to it.
  canvas.ctx->setClipRect(CRect(-5, -5, 100, 100));
  EXPECT_EQ(canvas.ctx->getClipRect(clip), CRect(0, 0, 40, 30));
}

TEST(KitDraw, BitmapBlitsTheRegionAtItsOffset) {
  // Three frames of 4 x 3.
  auto png = kit_test::make_strip(4, 3, 3);
  CBitmap strip(png.data(), png.size());
  ASSERT_TRUE(strip.isLoaded());
  EXPECT_EQ(strip.getWidth(), 4);
  EXPECT_EQ(strip.getHeight(), 9);

  Canvas canvas;
  // The last argument is the point in the bitmap where reading starts. Row 3 is where the second
  // 3-row frame begins, so the whole 4 x 3 rectangle takes on strip_colour(1).
  strip.draw(canvas.ctx.get(), CRect(10, 10, 14, 13), CPoint(0, 3));
  EXPECT_TRUE(same(canvas.at(10, 10), kit_test::strip_colour(1)));
  EXPECT_TRUE(same(canvas.at(13, 12), kit_test::strip_colour(1)));
  EXPECT_EQ(canvas.inked_count(), 12);

  // Near the end of the bitmap only what exists is drawn; a narrower
  // rectangle cuts columns.
  Canvas tail;
  // Reading starts at column 1, row 7 of a bitmap 9 rows high, so only rows 7 and 8 are left for a
  // rectangle of 3 rows. Both belong to frame 2, since 7 / 3 and 8 / 3 are 2. The rectangle's
  // width keeps 2 columns.
  strip.draw(tail.ctx.get(), CRect(0, 0, 2, 3), CPoint(1, 7));
  EXPECT_TRUE(same(tail.at(0, 0), kit_test::strip_colour(2)));
  EXPECT_TRUE(same(tail.at(1, 1), kit_test::strip_colour(2)));
  EXPECT_EQ(tail.inked_count(), 2 * 2);

  // The context's offset moves the blit; its clip cuts it.
  Canvas moved;
  moved.ctx->offset = CPoint(20, 5);
  // The clip is not moved by the offset. The blit covers columns 20 to 23 and the clip ends at 22,
  // leaving 2 columns of 3 rows; a clip shifted by 20 would let all 4 columns through.
  moved.ctx->setClipRect(CRect(0, 0, 22, 30));
  strip.draw(moved.ctx.get(), CRect(0, 0, 4, 3));
  EXPECT_TRUE(same(moved.at(20, 5), kit_test::strip_colour(0)));
  EXPECT_EQ(moved.inked_count(), 2 * 3);
}

TEST(KitDraw, BitmapAlphaBlendsOverTheBackground) {
  // Both pixels are black and differ only in alpha, so a blit that ignored alpha would blacken the
  // first one too.
  auto png = kit_test::make_png(2, 1, [](int x, int) { return x == 0 ? CColor{0, 0, 0, 0} : CColor{0, 0, 0, 255}; });
  CBitmap half(png.data(), png.size());
  Canvas canvas;
  half.draw(canvas.ctx.get(), CRect(0, 0, 2, 1));
  EXPECT_TRUE(same(canvas.at(0, 0), kWhiteCColor));
  EXPECT_TRUE(same(canvas.at(1, 0), kBlackCColor));
}

TEST(KitDraw, BitmapFromProviderByIdAndMissingIds) {
  // The bytes must be registered before the bitmap is built from its id, as the lookup goes
  // through the provider. The table is shared by the whole test program, so an id used twice
  // replaces the earlier picture.
  kit_test::add_bitmap(7001, kit_test::make_strip(38, 38, 65));
  CBitmap knob(7001);
  EXPECT_TRUE(knob.isLoaded());
  EXPECT_EQ(knob.getWidth(), 38);
  EXPECT_EQ(knob.getHeight(), 38 * 65);
  EXPECT_EQ(knob.getResourceID(), 7001);
  // No test data is registered under this id, so the provider answers with empty data. The bitmap
  // then stays usable as an object of width 0 whose draw leaves the canvas white.
  CBitmap missing(7999);
  EXPECT_FALSE(missing.isLoaded());
  EXPECT_EQ(missing.getWidth(), 0);
  Canvas canvas;
  missing.draw(canvas.ctx.get(), CRect(0, 0, 10, 10));
  EXPECT_EQ(canvas.inked_count(), 0);
  const unsigned char junk[30] = {1, 2, 3};
  EXPECT_FALSE(CBitmap(junk, sizeof junk).isLoaded());
}

struct Ink {
  // The bounds start inside out, so the first inked pixel sets all four. With no ink at all right
  // stays -1, which is how the caller tells that nothing was drawn.
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
Ink ink_of(const Canvas& c) {
  Ink ink;
  for (int y = 0; y < c.ctx->height(); ++y)
    for (int x : c.inked_row(y)) {
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

TEST(KitDraw, StringsAreAlignedCentredAndTraced) {
  struct Case {
    CHoriTxtAlign align;
  } cases[] = {{kLeftText}, {kCenterText}, {kRightText}};
  for (const Case& c : cases) {
    Canvas canvas(120, 40);
    kit::DrawTrace trace;
    canvas.ctx->setTrace(&trace, true);
    canvas.ctx->offset = CPoint(10, 10);
    canvas.ctx->setFont(kNormalFont, 10, -1);
    canvas.ctx->setFontColor(kBlackCColor);
    const CRect rect(0, 0, 100, 12);
    canvas.ctx->drawString("Hold 0.500s", rect, false, c.align);

    ASSERT_EQ(trace.strings().size(), 1u);
    const kit::DrawnString& s = trace.strings()[0];
    EXPECT_EQ(s.text, "Hold 0.500s");
    // The trace holds context coordinates: the rectangle (0, 0)-(100, 12) is recorded with the
    // offset of 10 added on both axes.
    EXPECT_EQ(s.rect, CRect(10, 10, 110, 22));
    EXPECT_EQ(s.align, c.align);
    EXPECT_EQ(s.font, "Arial");
    EXPECT_EQ(s.font_size, 10);
    EXPECT_EQ(s.color, kBlackCColor);
    EXPECT_TRUE(s.offscreen);

    Ink ink = ink_of(canvas);
    ASSERT_GE(ink.right, 0) << "nothing drawn";
    const int width = canvas.ctx->getStringWidth("Hold 0.500s");
    EXPECT_GT(width, 30);
    // The text must be narrower than its 100-pixel rectangle, or the three alignments could not be
    // told apart by their ink.
    EXPECT_LT(width, 100);
    if (c.align == kLeftText) {
      EXPECT_LE(std::abs(ink.left - 10), 2);
    }
    if (c.align == kRightText) {
      // 109 is the last column inside a rectangle whose exclusive right edge is 110. The 2 pixels
      // of slack allow for the blank space a glyph carries at its side.
      EXPECT_LE(std::abs(ink.right - 109), 2);
    }
    if (c.align == kCenterText) {
      // The middle of the shifted rectangle is (10 + 110) / 2 = 60.
      EXPECT_LE(std::abs((ink.left + ink.right) / 2 - 60), 2);
    }
    // Centred from top to bottom: the ink stays on the rectangle's rows.
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 22);
  }
}

TEST(KitDraw, OpaqueStringsFillTheirRectangleAndEmptyOnesDrawNothing) {
  Canvas canvas(60, 20);
  canvas.ctx->setFillColor(kInk);
  canvas.ctx->drawString("", CRect(0, 0, 10, 10), false);
  EXPECT_EQ(canvas.inked_count(), 0);
  canvas.ctx->drawString("x", CRect(0, 0, 10, 10), true);
  // An opaque string fills with the fill colour, not the font colour. Opposite corners show that
  // the whole rectangle is covered, and (10, 10) that its far edges are exclusive.
  EXPECT_TRUE(same(canvas.at(0, 0), kInk));
  EXPECT_TRUE(same(canvas.at(9, 9), kInk));
  EXPECT_TRUE(same(canvas.at(10, 10), kWhiteCColor));
}

TEST(KitDraw, OffscreenCopiesIntoAnotherContextAtItsRectangle) {
  COffscreenContext source(nullptr, 6, 4, kInk);
  // The red pixel marks the source's last column and row, so the copy's position and extent can
  // both be read from the target.
  source.drawPoint(CPoint(5, 3), kRedCColor);
  Canvas target;
  target.ctx->offset = CPoint(2, 2);
  // The offset 2 and the rectangle's corner 3 put the source's origin at (5, 5). Its pixel (5, 3)
  // therefore arrives at (10, 8).
  source.copyFrom(target.ctx.get(), CRect(3, 3, 13, 13));
  EXPECT_TRUE(same(target.at(5, 5), kInk));
  EXPECT_TRUE(same(target.at(10, 8), kRedCColor));
  EXPECT_TRUE(same(target.at(4, 4), kWhiteCColor));
  // Only the source's 6 x 4 pixels, though the rectangle is larger.
  EXPECT_EQ(target.inked_count(), 6 * 4);
}

// Liberation Sans has the same advance widths as Arial, so text laid out for Arial keeps its line
// lengths.
TEST(KitDraw, ArialIsDrawnWithItsMetricTwin) { EXPECT_EQ(kit::font_family("Arial"), "Liberation Sans"); }

}  // namespace
