// The main tab view, the IR page and the busy indicator.
#include "editor/main_tabs.h"

#include <cstdio>
#include <mutex>

#include "editor/formatters.h"
#include "editor/latency_choice.h"
#include "editor/plugin_editor.h"
#include "editor/readouts.h"
#include "editor/vis_panel.h"
#include "plugin/ir_change_pass.h"
#include "plugin/plugin_effect.h"
#include "plugin/registry_settings.h"
#include "plugin/value_helpers.h"

// Index 0 shows the IR and index 1 the equaliser; another index keeps the mode but still redraws.
// During the build vis_panel is still null, so a selection made while tabs are added goes straight
// to the base class.
bool CMainTabView::selectTab(long index) {
  if (editor != nullptr && editor->vis_panel != nullptr) {
    if (index == 0) editor->vis_panel->display_mode = vis_mode_ir;
    if (index == 1) editor->vis_panel->display_mode = vis_mode_eq;
    editor->vis_panel->mark_for_redraw();
    editor->vis_panel->invalid();
  }
  return CTabView::selectTab(index);
}

namespace {

// A bitmap held for the length of a build.
struct LocalBitmap {
  // load_editor_bitmap either returns one reference or throws. When it throws, the object never
  // exists and its destructor does not run, so there is nothing to release.
  explicit LocalBitmap(long id) : bitmap(load_editor_bitmap(id)) {}
  // Runs on a normal end and on an exception alike. The views keep their own references, so the
  // artwork outlives this one.
  ~LocalBitmap() { bitmap->forget(); }
  LocalBitmap(const LocalBitmap&) = delete;
  LocalBitmap& operator=(const LocalBitmap&) = delete;
  CBitmap* bitmap;
};

constexpr CColor kTabGrey{60, 60, 60, 255};

// Runs a page builder; a page that is not in the tree yet goes with a failure.
template <typename Build>
void build_page(CViewContainer* page, Build&& build) {
  // The page has no owner until addTab. Forgetting it here also frees the controls already added
  // to it; the members that point at them are cleared later by abandon_open.
  try {
    build();
  } catch (...) {
    page->forget();
    throw;
  }
}

}  // namespace

// Builds from the outside in: the main tab view joins the frame first, then each page is filled
// before it becomes a tab. Whatever is already in the frame's tree is freed with the frame when a
// later step throws, so this method needs no cleanup of its own beyond build_page and LocalBitmap.
void CPluginEditor::build_main_tabs(CFrame* new_frame) {
  // Loading the knob bitmaps first makes a missing one fail before a view exists.
  slot_bitmap(136);
  slot_bitmap(137);
  slot_bitmap(138);
  LocalBitmap ir_back(150), eq_back(151), tabs_back(149), band_back(154), tab_strip(147), band_strip(148);

  // A tab strip holds two button states one above the other, so one tab is half its height. The
  // view is as tall as the page artwork plus one row of tabs.
  CRect r(0, 0, ir_back.bitmap->getWidth(), ir_back.bitmap->getHeight() + tab_strip.bitmap->getHeight() / 2);
  r.offset(4, 4);
  main_tab_view = new CMainTabView(r, new_frame, tab_strip.bitmap, tabs_back.bitmap, CTabView::kPositionTop, 0);
  main_tab_view->set_editor(this);
  new_frame->addView(main_tab_view);

  CRect page_rect;
  // Gives the area left for pages once the tabs have taken theirs; both pages use it.
  main_tab_view->getTabViewSize(page_rect);

  auto* ir_page = new CViewContainer(page_rect, new_frame, ir_back.bitmap);
  build_page(ir_page, [&] { build_ir_page(ir_page); });
  main_tab_view->addTab(ir_page, "IR");

  auto* eq_page = new CViewContainer(page_rect, new_frame, eq_back.bitmap);
  build_page(eq_page, [&] { build_eq_page(eq_page); });
  main_tab_view->addTab(eq_page, "EQ");

  // Sets the band view against the right edge of the EQ page: a page 600 wide with artwork 350
  // wide would give a left edge of 250.
  const CCoord band_left = page_rect.width() - band_back.bitmap->getWidth();
  CRect band_rect(band_left, 20, band_left + band_back.bitmap->getWidth(),
                  20 + band_back.bitmap->getHeight() + band_strip.bitmap->getHeight() / 2);
  band_tab_view = new CTabView(band_rect, new_frame, band_strip.bitmap, eq_back.bitmap, CTabView::kPositionBottom, 0);
  // eq_page already belongs to the main tab view, so from here the band view is freed with the
  // frame if a band page fails.
  eq_page->addView(band_tab_view);
  CRect band_page_rect;
  band_tab_view->getTabViewSize(band_page_rect);
  static const char* const kBandNames[5] = {"1", "2", "3", "4", "5"};
  for (int band = 0; band < 5; ++band) {
    auto* page = new CViewContainer(band_page_rect, new_frame, band_back.bitmap);
    build_page(page, [&] { build_band_page(page, band); });
    band_tab_view->addTab(page, kBandNames[band]);
  }

  // Font and alignment apply to the tabs that exist at the call, so these come after the last
  // addTab.
  band_tab_view->setTabFontStyle(kNormalFont, 9, kBlackCColor, kTabGrey);
  band_tab_view->alignTabs(CTabView::kAlignLeft);
  main_tab_view->setTabFontStyle(kNormalFont, 10, kBlackCColor, kTabGrey);
  main_tab_view->alignTabs(CTabView::kAlignCenter);

  CBitmap* led = slot_bitmap(142);
  // The bitmap stacks two images, idle above busy, and the indicator shows one of them at a time.
  // Its value, 0 or 1, later arrives through mailbox_value.
  CRect ind(0, 0, led->getWidth(), led->getHeight() / 2);
  ind.offset(1, 4);
  ir_load_indicator = new CMovieBitmap(ind, this, tag_ir_load_indicator, 2, led->getHeight() / 2, led, CPoint(0, 0));
  ir_load_indicator->setMax(1.0f);
  ir_load_indicator->setMin(0.0f);
  ir_load_indicator->setValue(0.0f);
  new_frame->addView(ir_load_indicator);

  release_slot(142);
  release_all_slots();
}

namespace {

struct IrSlot {
  int parameter;
  long bitmap;  // 0: the normalisation switch
  float default_value;
};

// Slot order: envelope and normalisation, IR shaping, gains.
const IrSlot kIrSlots[12] = {
    {kAttack1, 138, 0.0f},   {kDecay1, 138, 0.0f},     {kSustain1, 138, 1.0f}, {kHold1, 138, 1.0f},
    {kRelease1, 138, 0.0f},  {kIrNorm1, 0, 1.0f},      {kPreDelay1, 138, 0.0f}, {kCropStart1, 138, 0.0f},
    {kCropEnd1, 138, 1.0f},  {kLength1, 137, 0.5f},    {kIrGain1, 138, 0.0f},  {kDryGain, 138, 0.0f},
};

// Slots are 46 apart, with an extra 23 before slot 6 and again before slot 10 to part the three
// groups. Slot 5 is at 234, slot 6 at 303 and slot 10 at 510.
CCoord slot_x(int k) { return 4 + 46 * k + (k >= 6 ? 23 : 0) + (k >= 10 ? 23 : 0); }

void style_readout(CParamDisplay* d) {
  d->setFont(kNormalFontSmall);
  d->setFontColor(kBlackCColor);
  d->setBackColor(kWhiteCColor);
  d->setFrameColor(kWhiteCColor);
}

}  // namespace

// Lays out one row of twelve slots, their readouts below it, and the file row below those. The
// slot table drives both loops, so a parameter's control and readout share the same x. Without an
// effect the page is still built, with values of 0 and readouts that have no text conversion.
void CPluginEditor::build_ir_page(CViewContainer* page) {
  CPluginEffect* e = plugin_effect();
  slot_bitmap(146);
  slot_bitmap(144);
  slot_bitmap(159);
  slot_bitmap(160);
  // The width of bitmap 136 sets the size of a knob, the height of one frame in its strip and,
  // through `top + s`, the position of the rows below.
  const CCoord s = slot_bitmap(136)->getWidth();
  const CCoord top = 60;

  bool first_knob = true;
  for (int k = 0; k < 12; ++k) {
    const IrSlot& slot = kIrSlots[k];
    const CCoord x = slot_x(k);
    const float v = e ? e->getParameter(slot.parameter) : 0.0f;
    if (slot.bitmap == 0) {
      CBitmap* sw = slot_bitmap(144);
      const CCoord w = sw->getWidth(), h = sw->getHeight() / 2;
      // Centres the switch in the square a knob would fill, then raises it by 2 pixels.
      const CCoord left = x + s / 2 - w / 2, y = top + s / 2 - h / 2 - 2;
      auto* button = new COnOffButton(CRect(left, y, left + w, y + h), this, slot.parameter, sw, 0);
      button->setValue(v);
      button->setDefaultValue(1.0f);
      page->addView(button);
      param_controls[slot.parameter] = button;
      continue;
    }
    float def = slot.default_value;
    // The two gains replace the table's 0.0 with a default computed from a dB range.
    if (slot.parameter == kIrGain1) def = inverse_lerp(-25.0f, 10.0f, -60.0f);
    if (slot.parameter == kDryGain) def = inverse_lerp(0.0f, 10.0f, -60.0f);
    auto* knob = new CAnimKnob(CRect(x, top, x + s, top + s), this, slot.parameter, 65, s, slot_bitmap(slot.bitmap),
                               CPoint(0, 0));
    knob->setValue(v);
    knob->setDefaultValue(def);
    knob->setMin(0.0f);
    knob->setMax(1.0f);
    page->addView(knob);
    param_controls[slot.parameter] = knob;
    // One knob's zoom factor, taken before set_knob_zoom changes any, serves as the base for the
    // knobs of both pages.
    if (first_knob) {
      knob_zoom_base = knob->getZoomFactor();
      first_knob = false;
    }
  }

  for (int k = 0; k < 12; ++k) {
    const int index = kIrSlots[k].parameter;
    const CCoord x = slot_x(k);
    // A readout is 44 wide on a 46 pitch, which leaves 2 pixels between neighbours. The
    // normalisation switch gets one too, and refresh_parameter skips that parameter while its
    // readout is missing.
    auto* readout = new CParamDisplay(CRect(x - 3, top + s, x + 41, top + s + 14), nullptr, kHorizontal);
    style_readout(readout);
    readout->setValue(e ? readout_value(*e, index, e->getParameter(index)) : 0.0f);
    if (e) readout->setStringConvert(readout_format(*e, index));
    page->addView(readout);
    param_readouts[index] = readout;
  }

  // The file row: previous, eject, next, the file's name.
  const CCoord row = top + s + 19;
  CBitmap* prev_bitmap = slot_bitmap(159);
  const CCoord bw = prev_bitmap->getWidth(), bh = prev_bitmap->getHeight() / 2;
  // The width and height of bitmap 159 place all three buttons side by side, so the artwork of the
  // other two should have the same size.
  previous_button = new COnOffButton(CRect(2, row, 2 + bw, row + bh), this, tag_previous_ir_file, prev_bitmap, 0);
  page->addView(previous_button);
  eject_button = new COnOffButton(CRect(2 + bw, row, 2 + 2 * bw, row + bh), this, tag_open_ir_file, slot_bitmap(132), 0);
  page->addView(eject_button);
  next_button = new COnOffButton(CRect(2 + 2 * bw, row, 2 + 3 * bw, row + bh), this, tag_next_ir_file, slot_bitmap(160), 0);
  page->addView(next_button);

  const CCoord page_width = page->getViewSize().width();
  ir_file_label = new CTextLabel(CRect(40, row, page_width - 35, row + 15), "", nullptr, 0);
  style_readout(ir_file_label);
  ir_file_label->setHoriAlign(kLeftText);
  std::string path;
  if (e) {
    // The path is copied under the lock, and the label is filled from the copy after the lock is
    // released.
    std::lock_guard<std::recursive_mutex> lock(e->ir_settings_lock);
    if (const CPluginProgram* program = e->current_program.load(std::memory_order_acquire)) path = program->ir1_path_text();
  }
  ir_file_label->setText(ir_file_label_text(path).c_str());
  page->addView(ir_file_label);

  auto* ir_on = new COnOffButton(CRect(page_width - 17, 4, page_width - 1, 20), this, kIrOnOff1, slot_bitmap(143), 0);
  ir_on->setValue(e ? e->getParameter(kIrOnOff1) : 0.0f);
  ir_on->setDefaultValue(1.0f);
  page->addView(ir_on);
  param_controls[kIrOnOff1] = ir_on;

  latency_menu = new COptionMenu(CRect(page_width - 85, row, page_width, row + 14), this, tag_latency_menu,
                                 slot_bitmap(146), nullptr, k3DIn | kCheckStyle);
  page->addView(latency_menu);  // the page owns it before the latency read, which can throw
  style_readout(latency_menu);
  latency_menu->setHoriAlign(kRightText);
  for (const std::string& entry : latency_menu_entries()) latency_menu->addEntry(entry.c_str(), -1);
  const int stored = read_latency_setting();
  latency_menu->setValue(0.0f);
  latency_menu->setValue(static_cast<float>(latency_menu_entry_for(stored)));
  release_slot(146);

  release_all_slots();
}
