// The "EQ" page's Filters switch and the five band pages.
#include "editor/plugin_editor.h"
#include "editor/readouts.h"
#include "plugin/plugin_effect.h"

namespace {

void style_band_text(CParamDisplay* d) {
  d->setFont(kNormalFontSmall);
  d->setFontColor(kBlackCColor);
  d->setBackColor(kWhiteCColor);
  d->setFrameColor(kWhiteCColor);
}

// Bands 1 and 2 offer the low modes, 4 and 5 the high ones; band 3 is
// always a peaking band, with one position.
struct BandLook {
  long mode_bitmap;
  long positions;
};
constexpr BandLook kBandLooks[5] = {{133, 3}, {133, 3}, {134, 1}, {135, 3}, {135, 3}};

}  // namespace

// Puts the switch in the page's top right corner and starts it at the effect's value, or off when
// there is no effect. The page owns the switch once added; param_controls keeps a plain pointer so
// that refresh_parameter can find it by index.
void CPluginEditor::build_eq_page(CViewContainer* page) {
  CPluginEffect* e = plugin_effect();
  const CCoord w = page->getViewSize().width();
  auto* filters = new COnOffButton(CRect(w - 17, 4, w - 1, 20), this, kFilters, slot_bitmap(143), kPreListenerUpdate);
  filters->setValue(e ? e->getParameter(kFilters) : 0.0f);
  filters->setDefaultValue(0.0f);
  page->addView(filters);
  param_controls[kFilters] = filters;
  release_all_slots();
}

// A band owns five parameters in a row from kFirstBandParam: on, mode, frequency, gain, q. Band 2
// therefore starts at kFirstBandParam + 10 and its q is kFirstBandParam + 14. `band` runs from 0
// to 4 and also indexes kBandLooks and band_mode_labels.
void CPluginEditor::build_band_page(CViewContainer* page, int band) {
  CPluginEffect* e = plugin_effect();
  const int on = kFirstBandParam + 5 * band;
  const int mode = on + 1, frequency = on + 2, gain = on + 3, q = on + 4;
  auto value_of = [&](int index) { return e ? e->getParameter(index) : 0.0f; };

  struct Knob {
    int index;
    long bitmap;
    CCoord x;
  } knobs[3] = {{gain, 137, 16}, {frequency, 138, 62}, {q, 138, 108}};
  for (const Knob& k : knobs) {
    // The knob's bitmap is a strip of 65 frames, each 38 high, so it must be 2470 pixels tall.
    auto* knob = new CAnimKnob(CRect(k.x, 40, k.x + 38, 78), this, k.index, 65, 38, slot_bitmap(k.bitmap), CPoint(0, 0));
    knob->setValue(value_of(k.index));
    knob->setDefaultValue(0.5f);
    knob->setMin(0.0f);
    knob->setMax(1.0f);
    page->addView(knob);
    param_controls[k.index] = knob;
  }

  const BandLook& look = kBandLooks[band];
  // `positions` serves both as the number of images in the strip and as the number of switch
  // positions; each image is 32 high, so three positions need 96 pixels.
  auto* selector = new CVerticalSwitch(CRect(200, 42, 240, 74), this, mode, look.positions, 32, look.positions,
                                       slot_bitmap(look.mode_bitmap), CPoint(0, 0));
  selector->setValue(value_of(mode));
  selector->setDefaultValue(0.0f);
  selector->setMin(0.0f);
  selector->setMax(1.0f);
  page->addView(selector);
  param_controls[mode] = selector;

  auto* onoff = new COnOffButton(CRect(255, 47, 275, 67), this, on, slot_bitmap(144), kPreListenerUpdate);
  onoff->setValue(value_of(on));
  onoff->setDefaultValue(0.0f);
  page->addView(onoff);
  param_controls[on] = onoff;

  struct Readout {
    int index;
    CCoord x;
  } readouts[3] = {{gain, 13}, {frequency, 59}, {q, 105}};
  for (const Readout& r : readouts) {
    // Each readout starts 3 pixels left of its knob and is 45 wide against the knob's 38. It has
    // no listener, so it reports nothing back to valueChanged.
    auto* display = new CParamDisplay(CRect(r.x, 78, r.x + 45, 92), nullptr, kHorizontal);
    style_band_text(display);
    display->setValue(e ? readout_value(*e, r.index, value_of(r.index)) : 0.0f);
    if (e) display->setStringConvert(readout_format(*e, r.index));
    page->addView(display);
    param_readouts[r.index] = display;
  }

  auto* label = new CTextLabel(CRect(197, 78, 242, 92), "", nullptr, 0);
  style_band_text(label);
  label->setHoriAlign(kCenterText);
  label->setText(e ? band_mode_text(*e, band) : "");
  page->addView(label);
  band_mode_labels[band] = label;

  // Drops the references that slot_bitmap took for this page; the controls hold their own. The
  // next page's slot_bitmap calls load again.
  release_all_slots();
}
