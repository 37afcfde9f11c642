/*
 * A two-channel pass-through effect and an editor that shows the kit's controls on bitmaps painted
 * with cairo at run time. open() registers the bitmaps, builds the frame and loads the controls
 * from the effect's parameters. A user's change goes through valueChanged() to the effect. The
 * effect's setParameter() stores the value and posts it to the editor's mailbox, and
 * mailbox_value() brings it to the controls. `frame` tells whether the controls exist: it is set
 * last in open(), and values delivered without it are dropped.
 */
#include "tests/kit/demo_editor.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <vector>

namespace kit_demo {

// Red grows with x and green with y, for x 0 to 399 and y 0 to 299; (200, 150) gives 127 and 127.
// Bitmap 1 is painted with it, so a pixel's colour follows from its place.
CColor background_colour(int x, int y) {
  return CColor{static_cast<unsigned char>(x * 255 / 399), static_cast<unsigned char>(y * 255 / 299), 96, 255};
}

namespace {

std::map<int, std::vector<unsigned char>>& pngs() {
  static std::map<int, std::vector<unsigned char>> m;
  return m;
}

// Hands out the pointer and size of the stored bytes. Adding other ids does not move them, since a
// std::map keeps its nodes in place. An unknown id gives an empty PngData.
kit::PngData provide(int id) {
  auto it = pngs().find(id);
  return it == pngs().end() ? kit::PngData{} : kit::PngData{it->second.data(), it->second.size()};
}

// Cairo delivers the PNG in pieces, so each call adds to the end of the vector behind `closure`.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

template <typename Paint>
void add(int id, int w, int h, Paint paint) {
  // A new ARGB32 surface is fully transparent, so whatever `paint` leaves out stays transparent in
  // the PNG.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  paint(cr);
  cairo_destroy(cr);
  std::vector<unsigned char> png;
  cairo_surface_write_to_png_stream(s, append, &png);
  cairo_surface_destroy(s);
  pngs()[id] = std::move(png);
}

void rgb(cairo_t* cr, CColor c) { cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0); }

// `x` is the middle of the text and `y` its baseline. The colour is the one the caller set last.
void caption(cairo_t* cr, double x, double y, double size, const char* text) {
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text, &te);
  cairo_move_to(cr, x - te.x_advance / 2, y);
  cairo_show_text(cr, text);
}

}  // namespace

void register_bitmaps() {
  // The pictures are painted once per process; later calls only put the provider back in place.
  if (!pngs().empty()) {
    kit::set_bitmap_provider(provide);
    return;
  }
  add(1, 400, 300, [](cairo_t* cr) {
    cairo_surface_t* s = cairo_get_target(cr);
    // Cairo needs the flush before its pixels are written directly and cairo_surface_mark_dirty()
    // after it. Rows are stepped by the stride in bytes, which may be more than 4 x width.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) {
        CColor c = background_colour(x, y);
        reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
            0xff000000u | (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue;
      }
    cairo_surface_mark_dirty(s);
  });
  add(2, 24, 48, [](cairo_t* cr) {
    for (int state = 0; state < 2; ++state) {
      rgb(cr, state ? kButtonOn : kButtonOff);
      cairo_rectangle(cr, 0, 24 * state, 24, 24);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 2);
      // A 2 px line centred one pixel inside the 24 px cell covers pixels 0 and 1 of each edge and
      // does not spill into the other state's picture.
      cairo_rectangle(cr, 1, 24 * state + 1, 22, 22);
      cairo_stroke(cr);
    }
  });
  add(3, 38, 38 * 65, [](cairo_t* cr) {
    for (int f = 0; f < 65; ++f) {
      const double cx = 19, cy = 19 + 38 * f, r = 16;
      cairo_set_source_rgb(cr, 0.18, 0.2, 0.24);
      cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
      // Frame 0 points to the lower left (225 degrees), frame 32 straight up (90) and frame 64 to
      // the lower right (-45). The sine is subtracted below because y grows downwards.
      const double a = (225.0 - 270.0 * f / 64.0) * std::numbers::pi / 180.0;
      cairo_set_source_rgb(cr, 1.0, 0.75, 0.2);
      cairo_set_line_width(cr, 3);
      cairo_move_to(cr, cx, cy);
      cairo_line_to(cr, cx + std::cos(a) * r, cy - std::sin(a) * r);
      cairo_stroke(cr);
    }
  });
  add(4, 40, 96, [](cairo_t* cr) {
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      cairo_set_source_rgb(cr, 0.15 + 0.2 * i, 0.2, 0.5);
      cairo_rectangle(cr, 0, 32 * i, 40, 32);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      caption(cr, 20, 32 * i + 22, 16, names[i]);
    }
  });
  add(5, 16, 32, [](cairo_t* cr) {
    for (int state = 0; state < 2; ++state) {
      cairo_set_source_rgb(cr, state ? 1.0 : 0.3, state ? 0.2 : 0.05, 0.05);
      cairo_arc(cr, 8, 8 + 16 * state, 6, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
    }
  });
  add(6, 60, 32, [](cairo_t* cr) {
    for (int state = 0; state < 2; ++state) {
      cairo_set_source_rgb(cr, state ? 0.9 : 0.6, state ? 0.9 : 0.6, state ? 0.85 : 0.6);
      cairo_rectangle(cr, 1, 16 * state + 1, 58, 15);
      cairo_fill(cr);
    }
  });
  add(7, 200, 80, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.95, 0.93, 0.85);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.3);
    caption(cr, 100, 35, 18, "Kit demo");
  });
  add(8, 90, 14, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_move_to(cr, 78, 4);
    cairo_line_to(cr, 86, 4);
    cairo_line_to(cr, 82, 10);
    cairo_fill(cr);
  });
  kit::set_bitmap_provider(provide);
}

DemoEditor::DemoEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
  // ERect takes top, left, bottom, right, so the height comes before the width.
  rect = ERect{0, 0, static_cast<VstInt16>(kWindow.height()), static_cast<VstInt16>(kWindow.width())};
}

DemoEditor::~DemoEditor() = default;

namespace {
// 20 Hz to 20 kHz on a logarithmic scale: 0 gives 20 Hz, 0.5 gives 632 Hz and 1 gives 20000 Hz.
void hertz(float value, char* text) { std::snprintf(text, 256, "%.0f Hz", 20.0 * std::pow(1000.0, value)); }
}  // namespace

bool DemoEditor::open(void* parent) {
  AEffGUIEditor::open(parent);
  // The provider must be there before the bitmaps below are asked for by id.
  register_bitmaps();
  CBitmap* background = new CBitmap(1);
  CBitmap* button = new CBitmap(2);
  CBitmap* knob = new CBitmap(3);
  CBitmap* modes = new CBitmap(4);
  CBitmap* lamp = new CBitmap(5);
  CBitmap* tab = new CBitmap(6);
  CBitmap* splash = new CBitmap(7);
  CBitmap* menu_bg = new CBitmap(8);
  auto* f = new CFrame(kWindow, parent, this);
  f->setBackground(background);

  auto* on_off = new COnOffButton(kButtonRect, this, kButton, button);
  auto* dial = new CAnimKnob(kKnobRect, this, kKnob, 65, 38, knob);
  dial->setDefaultValue(0.5f);
  auto* mode = new CVerticalSwitch(kSwitchRect, this, kSwitch, 3, 32, 3, modes);
  lamp_ = new CMovieBitmap(kMovieRect, this, 47, 2, 16, lamp);
  readout_ = new CParamDisplay(CRect(60, 54, 118, 68), nullptr, kHorizontal);
  readout_->setFont(kNormalFontSmall);
  readout_->setFontColor(kBlackCColor);
  readout_->setBackColor(kWhiteCColor);
  readout_->setFrameColor(kWhiteCColor);
  readout_->setStringConvert(hertz);
  auto* label = new CTextLabel(CRect(20, 80, 380, 95), "Every control kind of the kit");
  label->setFont(kNormalFontSmall);
  label->setFontColor(kBlackCColor);
  label->setBackColor(kWhiteCColor);
  label->setFrameColor(kWhiteCColor);
  label->setHoriAlign(kLeftText);
  auto* menu = new COptionMenu(kMenuRect, this, kMenu, menu_bg, nullptr, k3DIn | kCheckStyle);
  menu->setFont(kNormalFontSmall);
  menu->setFontColor(kBlackCColor);
  menu->setBackColor(kWhiteCColor);
  menu->setFrameColor(kWhiteCColor);
  menu->setHoriAlign(kRightText);
  for (const char* e : {"One     ", "Two     ", "Three     "}) menu->addEntry(e);

  auto* tabs = new CTabView(kTabsRect, f, tab, nullptr, CTabView::kPositionTop);
  CRect page_size;
  // The pages are built to the size the tab view leaves them, so it must exist first.
  tabs->getTabViewSize(page_size);
  auto* first = new CViewContainer(page_size, f);
  first->setBackgroundColor(CColor{40, 44, 52, 255});
  auto* page_knob = new CAnimKnob(CRect(20, 20, 58, 58), this, kPageKnob, 65, 38, knob);
  first->addView(page_knob);
  auto* second = new CViewContainer(page_size, f);
  second->setBackgroundColor(CColor{52, 44, 40, 255});
  auto* page_button = new COnOffButton(CRect(20, 20, 44, 44), this, kPageButton, button);
  second->addView(page_button);
  tabs->addTab(first, "Knob");
  tabs->addTab(second, "Button");
  tabs->setTabFontStyle(kNormalFont, 10, kBlackCColor, CColor{60, 60, 60, 255});
  tabs->alignTabs(CTabView::kAlignCenter);

  auto* about = new CSplashScreen(kHotSpot, this, 42, splash, CRect(100, 110, 300, 190));

  // Indexed by parameter. Each slot below kParams must be filled, as the loop below and
  // mailbox_value() use them without a null check.
  controls_[kButton] = on_off;
  controls_[kKnob] = dial;
  controls_[kSwitch] = mode;
  controls_[kMenu] = menu;
  controls_[kPageKnob] = page_knob;
  controls_[kPageButton] = page_button;
  // The menu wants an entry index: 0, 0.5 and 1 become 0, 1 and 2.
  for (long i = 0; i < kParams; ++i) controls_[i]->setValue(effect->getParameter(static_cast<VstInt32>(i)) * (i == kMenu ? 2.0f : 1.0f));
  readout_->setValue(dial->getValue());
  lamp_->setValue(on_off->getValue());

  for (CView* v : std::initializer_list<CView*>{on_off, dial, mode, lamp_, readout_, label, menu, tabs, about})
    f->addView(v);
  // The controls and the frame hold their own references by now; these are the ones from `new`.
  for (CBitmap* b : {background, button, knob, modes, lamp, tab, splash, menu_bg}) b->forget();
  // Set last, so mailbox_value() ignores values until all the controls are in place.
  frame = f;
  return true;
}

void DemoEditor::close() {
  // The frame takes its views with it, so the pointers below are only cleared, not deleted.
  if (frame != nullptr) frame->forget();
  frame = nullptr;
  for (CControl*& c : controls_) c = nullptr;
  readout_ = nullptr;
  lamp_ = nullptr;
  AEffGUIEditor::close();
}

void DemoEditor::setParameter(VstInt32 index, float value) { mailbox().post_value(index, value); }

void DemoEditor::mailbox_value(int slot, float value) {
  // A value posted while the window was open may arrive after close(), when the slots are null.
  if (frame == nullptr || slot < 0 || slot >= kParams) return;
  controls_[slot]->setValue(slot == kMenu ? value * 2.0f : value);
  // The readout and the lamp are refreshed only here, also after a user's own move, which comes
  // back through the effect.
  if (slot == kKnob) readout_->setValue(value);
  if (slot == kButton) lamp_->setValue(value);
}

void DemoEditor::valueChanged(CControl* control) {
  const long tag = control->getTag();
  // The lamp and the splash screen have this listener too, with tags 47 and 42, which are no
  // parameters.
  if (tag < 0 || tag >= kParams) return;
  float value = control->getValue();
  if (tag == kMenu) value /= 2.0f;  // three entries over 0..1
  effect->setParameterAutomated(static_cast<VstInt32>(tag), value);
}

DemoEffect::DemoEffect(audioMasterCallback host) : AudioEffectX(host, 1, kParams) {
  setNumInputs(2);
  setNumOutputs(2);
  canProcessReplacing();
  // The pointer is not kept here; setParameter() reaches the editor through the base class's
  // `editor`.
  new DemoEditor(this);
}

void DemoEffect::processReplacing(float** in, float** out, VstInt32 frames) {
  for (int c = 0; c < 2; ++c)
    for (VstInt32 i = 0; i < frames; ++i) out[c][i] = in[c][i];
}

void DemoEffect::setParameter(VstInt32 index, float value) {
  if (index < 0 || index >= kParams) return;
  // Stored before the editor hears of it, so getParameter() already gives the new value. The value
  // is not clamped; only a wrong index is turned away.
  values_[index] = value;
  if (editor != nullptr) editor->setParameter(index, value);
}

float DemoEffect::getParameter(VstInt32 index) { return index >= 0 && index < kParams ? values_[index] : 0.0f; }

}  // namespace kit_demo
