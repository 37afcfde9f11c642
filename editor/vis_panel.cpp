/*
 * Paints the IR view or the equaliser view into an offscreen bitmap and copies that bitmap to the
 * window. A draw repaints the bitmap only if the atomic redraw mark is set; otherwise it just
 * copies, so a change to the data or the mode shows up only after marking. The repaint clears to
 * white, then runs the view chosen by the display mode with rows from the geometry functions. The
 * editor supplies the level floor and the filter switch, the effect the IR bars and the bands. At
 * the end, the editor's method creates the panel and connects it to both.
 */
#include "editor/vis_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "editor/plugin_editor.h"
#include "editor/vis_geometry.h"
#include "platform/kit/cairo/cairo_context.h"
#include "plugin/plugin_effect.h"

namespace {

constexpr CColor kLabelColour{90, 90, 90, 255};
constexpr CColor kAxisColour{130, 130, 130, 255};
constexpr CColor kCurveColour{155, 196, 77, 255};
constexpr CColor kEqLineOn{115, 156, 37, 255};
constexpr CColor kEqTrailOn{155, 196, 77, 255};
constexpr CColor kEqLineOff{200, 200, 200, 255};
constexpr CColor kEqTrailOff{242, 242, 242, 255};

void line(CDrawContext& c, int x0, int y0, int x1, int y1) {
  c.moveTo(CPoint(x0, y0));
  c.lineTo(CPoint(x1, y1));
}

}  // namespace

CVisPanel::CVisPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CControl(size, listener, tag, background) {}

// The panel owns one reference to its offscreen bitmap and gives it up here.
CVisPanel::~CVisPanel() {
  if (offscreen != nullptr) offscreen->forget();
  offscreen = nullptr;
}

bool CVisPanel::isTypeOf(const char* name) const {
  return std::strcmp(name, "CVisPanel") == 0 || CControl::isTypeOf(name);
}

// The offscreen bitmap is left out on purpose: the copy makes its own at its first draw, so the
// two panels never release the same one.
CView* CVisPanel::newCopy() const {
  auto* copy = new CVisPanel(size, listener, tag, pBackground);
  copy->setValue(value);
  copy->setMin(vmin);
  copy->setMax(vmax);
  copy->setDefaultValue(defaultValue);
  copy->effect = effect;
  copy->editor = editor;
  copy->needs_redraw.store(needs_redraw.load());
  copy->display_mode = display_mode;
  return copy;
}

// The overview lock is held for the whole drawing, so "IR Thread 1" never
// changes the bars under it; a failure is reported after the lock is
// released, and the next draw tries again.
void CVisPanel::draw(CDrawContext* context) {
  std::string failure;
  // The bands are copied before the overview lock is taken: the two locks
  // are never held together.
  const bool repaint_now = needs_redraw.exchange(false, std::memory_order_relaxed);
  // The mark was cleared before the data is read, so a mark set during the painting survives and
  // causes another repaint. Clearing it afterwards would lose that change.
  EqResponseBands bands;
  if (repaint_now && display_mode == vis_mode_eq && effect != nullptr) bands = take_eq_response_bands(*effect);
  {
    std::unique_lock<std::recursive_mutex> lock;
    if (effect != nullptr) lock = std::unique_lock<std::recursive_mutex>(effect->ir_overview_lock);
    try {
      const int w = size.width(), h = size.height();
      // Made at the first draw and kept until the destructor.
      if (offscreen == nullptr) offscreen = new COffscreenContext(getFrame(), w, h, kWhiteCColor);
      if (repaint_now) repaint(*offscreen, w, h, bands);
      offscreen->copyFrom(context, size, CPoint(0, 0));
    } catch (const std::exception& e) {
      // Only a draw that took the mark puts it back; a failed plain copy leaves the painted bitmap
      // valid.
      if (repaint_now) needs_redraw = true;  // the next draw tries again
      failure = std::string(e.what()) + ": Editor: Draw ir vis area";
    } catch (...) {
      if (repaint_now) needs_redraw = true;
      failure = "Unhandled exception: Editor: Draw ir vis area";
    }
  }
  setDirty(false);
  if (!failure.empty()) show_error_box(nullptr, failure);
}

void CVisPanel::repaint(CDrawContext& c, int w, int h, const EqResponseBands& bands) {
  c.setFillColor(kWhiteCColor);
  c.fillRect(CRect(-1, -1, w + 2, h + 2));
  c.setFont(kNormalFontSmaller, 0, -1);
  c.setFontColor(kLabelColour);
  // Without an effect the panel stays white; the views below rely on this check, as the IR view
  // dereferences the pointer freely.
  if (effect == nullptr) return;
  if (display_mode == vis_mode_ir) draw_ir_view(c, w, h);
  if (display_mode == vis_mode_eq) draw_eq_view(c, w, h, bands);
}

// Needs a non-null effect and the overview lock, which draw holds. The order is also the layering:
// shading and curve first, bars over them, labels and axes last.
void CVisPanel::draw_ir_view(CDrawContext& c, int w, int h) {
  const int L = kVisLeftMargin, axis = h - kVisBottomMargin;
  // Capped at the size of the row array. A panel narrower than the margin gives a negative n, and
  // the loops then do nothing.
  const int n = std::min(w - L, kVisMaxColumns);
  const int floor_db = editor != nullptr ? editor->get_level_floor() : -100;
  float y[kVisMaxColumns];
  ir_curve_rows(*effect, floor_db, axis, n, y);

  for (int i = 0; i < n; ++i) {
    const int x = i + L;
    int shade = 205;
    // A grey shadow below the curve that fades out downwards, at most 50 rows deep and never past
    // the axis. For y = 10 it runs over rows 11 to 59, and the 24 even rows among them lift the
    // shade from 205 to 253.
    for (int r = static_cast<int>(y[i] + 1.0f); r < axis && static_cast<float>(r) < y[i] + 50.0f; ++r) {
      if (r % 2 == 0) shade += 2;
      const auto s = static_cast<unsigned char>(std::min(shade, 255));
      c.drawPoint(CPoint(x, r), CColor{s, s, s, 255});
    }
    c.drawPoint(CPoint(x, static_cast<int>(y[i])), kCurveColour);
  }

  for (int i = 0; i < n && i < kIrOverviewColumns; ++i) {
    const int x = i + L;
    // Bars are cut off under the envelope: with the axis at row 100 and the curve at 30, room is
    // 70, so a height of 90 is drawn as 70 pixels, rows 100 to 31, and the curve's own pixel stays
    // visible.
    const float room = static_cast<float>(axis) - y[i];
    int m = 0;
    for (float height : {effect->ir_overview[0][i], effect->ir_overview[1][i]}) {
      // Pixel heights; anything not a number or beyond the plot stops at its edges.
      int a = height > 0.0f ? (height < static_cast<float>(axis) ? static_cast<int>(height) : axis) : 0;
      if (room <= static_cast<float>(a)) a = static_cast<int>(room);
      // One bar per column, the taller of the two overview rows.
      m = std::max(m, a);
    }
    for (int count = 0; count < m; ++count) {
      const VisRgb col = ir_bar_colour(count + 1);
      c.drawPoint(CPoint(x, axis - count), CColor{static_cast<unsigned char>(col.r), static_cast<unsigned char>(col.g),
                                                  static_cast<unsigned char>(col.b), 255});
    }
  }

  CRect label(0, 2, L, 10);
  // Spaces the six labels so that the last one meets the axis: with h = 100 the step is 15 and the
  // last label covers rows 77 to 85, the axis being row 84.
  const int step = (h - 8) / 5 - 3;
  for (int k = 0; k <= 5; ++k) {
    c.drawString(ir_level_label(floor_db, k).c_str(), label, false, kRightText);
    label.offset(0, step);
  }

  const double span = ir_time_span_seconds(effect->get_sample_rate_int(), effect->ir_length_ms.load(std::memory_order_relaxed));
  CRect when(16, h - 11, 66, h - 3);
  const int quarter = (w - L) / 4;
  for (int j = 0; j <= 4; ++j) {
    c.drawString(ir_time_label(span, j).c_str(), when, false, j < 4 ? kCenterText : kLeftText);
    when.offset(quarter, 0);
    // The last label is pulled back and left-aligned to make room for its text at the right edge.
    if (j == 3) when.offset(-25, 0);
  }

  c.setFrameColor(kAxisColour);
  line(c, L, axis, w - 1, axis);
  line(c, L, 0, L, axis + 3);
  int tick = L;
  for (int t = 0; t < 5; ++t) {
    // Ticks are quarter + 1 apart, so the last would overshoot. With w = 434 they fall on 34, 135,
    // 236, 337 and 438, and the last moves to 433, the axis's end.
    const int x = t == 4 ? tick - 5 : tick;
    line(c, x, axis - 2, x, axis + 3);
    tick += quarter + 1;
  }
}

// Works from the copied bands alone and does not touch the effect, so it needs no settings lock.
void CVisPanel::draw_eq_view(CDrawContext& c, int w, int h, const EqResponseBands& bands) {
  const int L = kVisLeftMargin;
  const int n = std::min(w - L, kVisMaxColumns);
  const CControl* filters = editor != nullptr ? editor->filters_button() : nullptr;
  // With the filters off, the response is still drawn, but in grey.
  const bool on = filters != nullptr && filters->getValue() != 0.0f;
  const CColor line_colour = on ? kEqLineOn : kEqLineOff;
  const CColor trail_colour = on ? kEqTrailOn : kEqTrailOff;
  const int centre = h / 2;

  int rows[kVisMaxColumns];
  eq_response_rows(bands, h, n, rows);
  int p = centre;
  for (int i = 0; i < n; ++i) {
    const int x = i + L;
    c.drawPoint(CPoint(x, p), line_colour);
    // Walks one row at a time to the target, so steep slopes have no gaps. From 50 to 53, rows 50
    // to 52 end in the trail colour and 53 in the line colour. The position carries over to the
    // next column; the targets are pinned to the panel's height, which bounds the walk.
    while (p != rows[i]) {
      const int left = p;
      p += rows[i] > p ? 1 : -1;
      c.drawPoint(CPoint(x, left), trail_colour);
      c.drawPoint(CPoint(x, p), line_colour);
    }
  }

  c.setFrameColor(kAxisColour);
  line(c, L, centre, w - 1, centre);
  line(c, L, 0, L, h - 1);

  CRect label(0, 2, L, 10);
  const int step = (h - 8) / 9 + 2;
  char text[32];
  for (int db = 20; db >= -20; db -= 5) {
    std::snprintf(text, sizeof text, "%i dB", db);
    c.drawString(text, label, false, kRightText);
    label.offset(0, step);
  }

  static const int kTicks[] = {100,  200,  300,  400,  500,  600,  700,  800,  900,   1000,
                               2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
  for (int f : kTicks) {
    // The plot width goes in without the margin, because eq_tick_x adds it.
    const int x = eq_tick_x(w - L, f);
    line(c, x, centre - 2, x, centre + 5);
    if (f == 100 || f == 1000 || f == 10000) {
      if (f < 1000)
        std::snprintf(text, sizeof text, "%i Hz", f);
      else
        std::snprintf(text, sizeof text, "%i kHz", f / 1000);
      c.drawString(text, CRect(x - 15, centre + 8, x + 15, centre + 18), false, kCenterText);
    }
  }
}

void CPluginEditor::create_vis_panel(CFrame* new_frame) {
  CBitmap* back = slot_bitmap(145);
  // The background bitmap decides the panel's size, and so the number of plot columns and rows.
  CRect r(5, 181, 5 + back->getWidth(), 181 + back->getHeight());
  vis_panel = new CVisPanel(r, this, tag_vis_panel, back);
  vis_panel->set_effect(plugin_effect());
  vis_panel->set_editor(this);
  new_frame->addView(vis_panel);
  vis_panel->invalid();
  // Comes last because back is read from the slot and used up to the panel's construction.
  release_slot(145);
}
