/*
 * Runs the editor window: it opens and closes the view tree, keeps controls in step with the
 * effect and turns user actions into parameter changes, IR file choices or a latency choice.
 * Parameter changes on the GUI thread refresh controls at once; those from other threads go
 * through the mailbox and come back as mailbox_value or mailbox_redraw. The frame owns the views,
 * and the pointers held here are borrowed and valid just while the window is open. Control bitmaps
 * live in slots while pages are built, whereas the background is kept from one open to the next.
 */
#include "editor/plugin_editor.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "editor/about_box.h"
#include "editor/ir_file_choice.h"
#include "editor/latency_choice.h"
#include "editor/main_tabs.h"
#include "editor/readouts.h"
#include "editor/vis_panel.h"
#include "plugin/file_helpers.h"
#include "plugin/ir_change_pass.h"
#include "plugin/plugin_effect.h"
#include "resources/resources.h"

namespace {

// Working slots of the shared control bitmaps, in slot order.
constexpr long kSlotIds[kControlBitmapSlots] = {136, 137, 138, 133, 134, 135, 144, 143, 132, 159, 160, 142, 145, 146};

// The position in kSlotIds is the index into control_bitmaps, so a bitmap must be listed there
// before slot_bitmap or release_slot can take its id.
int slot_of(long id) {
  for (int i = 0; i < kControlBitmapSlots; ++i)
    if (kSlotIds[i] == id) return i;
  throw std::logic_error("Bitmap " + std::to_string(id) + " has no working slot");
}

// Mailbox slots beyond the parameters' own (0..40).
constexpr int kBusySlot = tag_ir_load_indicator;  // value: the indicator
constexpr int kDisplaySlot = tag_vis_panel;       // redraw: the display
// Mailbox slots share one number range with the parameters, and mailbox_redraw tests for
// parameters first, so this must stay above kLastParam.
constexpr int kFileLabelSlot = 50;                // redraw: the file label

// Takes no input: the window's input goes nowhere while a dialog is up.
class CInputBlocker : public CView {
 public:
  explicit CInputBlocker(const CRect& size) : CView(size) {}
  // There is nothing to paint, but the dirty mark must still be cleared or the view would keep
  // asking to be drawn.
  void draw(CDrawContext*) override { setDirty(false); }
  CMouseEventResult onMouseDown(CPoint&, const long&) override { return kMouseDownEventHandledButDontNeedMovedOrUpEvents; }
  CMouseEventResult onMouseUp(CPoint&, const long&) override { return kMouseEventHandled; }
  CMouseEventResult onMouseMoved(CPoint&, const long&) override { return kMouseEventHandled; }
  bool onWheel(const CPoint&, const float&, const long&) override { return true; }
};

kit::PngData module_bitmap(int id) {
  res::Blob blob = res::find_bitmap(id);
  return kit::PngData{blob.data, blob.size};
}

}  // namespace

// The caller receives one reference and must forget it. A bitmap that did not load is released
// before the throw.
CBitmap* load_editor_bitmap(long id) {
  CBitmap* bitmap = new CBitmap(id);
  if (!bitmap->isLoaded()) {
    bitmap->forget();
    throw std::runtime_error("Editor bitmap " + std::to_string(id) + " is missing");
  }
  return bitmap;
}

CPluginEditor::CPluginEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
  // Set before any bitmap is created, since bitmaps are then looked up by number in the module's
  // resources.
  kit::set_bitmap_provider(&module_bitmap);  // the module's own artwork
  clear_controls();
  rect = ERect{0, 0, kEditorHeight, kEditorWidth};
}

CPluginEditor::~CPluginEditor() {
  // close keeps background_bitmap, so its reference is given back separately below.
  if (frame != nullptr) close();
  if (background_bitmap != nullptr) {
    background_bitmap->forget();
    background_bitmap = nullptr;
  }
}

// Null when there is no effect or it is of another type; callers test for this.
CPluginEffect* CPluginEditor::plugin_effect() const { return dynamic_cast<CPluginEffect*>(effect); }

// Sets pointers to null and releases nothing. A caller that still owns a reference, as close does
// for the background, must save it first.
void CPluginEditor::clear_controls() {
  background_bitmap = nullptr;
  about_bitmap = nullptr;
  for (CBitmap*& b : control_bitmaps) b = nullptr;
  for (CControl*& c : param_controls) c = nullptr;
  eject_button = previous_button = next_button = nullptr;
  ir_load_indicator = nullptr;
  ir_file_label = nullptr;
  latency_menu = nullptr;
  for (CParamDisplay*& r : param_readouts) r = nullptr;
  for (CTextLabel*& l : band_mode_labels) l = nullptr;
  about_box = nullptr;
  vis_panel = nullptr;
  band_tab_view = nullptr;
  main_tab_view = nullptr;
}

// Loads on first use and returns the same bitmap until the slot is released. The slot keeps the
// reference and the caller just borrows it. If loading throws, the slot stays null and can be
// tried again.
CBitmap* CPluginEditor::slot_bitmap(long id) {
  CBitmap*& slot = control_bitmaps[slot_of(id)];
  if (slot == nullptr) slot = load_editor_bitmap(id);
  return slot;
}

void CPluginEditor::release_slot(long id) {
  CBitmap*& slot = control_bitmaps[slot_of(id)];
  if (slot != nullptr) slot->forget();
  slot = nullptr;
}

void CPluginEditor::release_all_slots() {
  for (CBitmap*& slot : control_bitmaps) {
    if (slot != nullptr) slot->forget();
    slot = nullptr;
  }
}

// Builds the whole tree under new_frame and publishes it in `frame` at the end, so code that tests
// `frame` never meets a half-built window. A failure undoes the work in abandon_open, shows a
// message and returns false, so no exception reaches the host.
bool CPluginEditor::open(void* ptr) {
  if (frame != nullptr) close();  // a host that opens twice gets one window
  CFrame* new_frame = nullptr;
  try {
    if (background_bitmap != nullptr) background_bitmap->forget();
    // Cleared before the load, because a throw there would leave a pointer to a bitmap already
    // given back, and the destructor would forget it again.
    background_bitmap = nullptr;
    background_bitmap = load_editor_bitmap(130);
    rect = ERect{0, 0, static_cast<VstInt16>(background_bitmap->getHeight()),
                 static_cast<VstInt16>(background_bitmap->getWidth())};
    // CMainTabView::selectTab tests this pointer while tabs are being added.
    vis_panel = nullptr;
    level_floor_db.store(-100, std::memory_order_relaxed);
    AEffGUIEditor::open(ptr);
    mailbox().clear();
    new_frame = new CFrame(CRect(0, 0, background_bitmap->getWidth(), background_bitmap->getHeight()), ptr, this);
    new_frame->setBackground(background_bitmap);
    knob_zoom_base = 1.0f;
    build_main_tabs(new_frame);
    // Needs the knobs in param_controls and the base taken from the first one, so it follows
    // build_main_tabs.
    set_knob_zoom(8.0f);
    create_vis_panel(new_frame);
    create_about_box(new_frame);
    frame = new_frame;
    frame->useOffscreen(true);
    // From here other threads may post to the mailbox; the acquire load in setParameter pairs with
    // this store.
    window_open_.store(true, std::memory_order_release);
    if (CPluginEffect* e = plugin_effect()) e->refresh_ir_dependent_parameters();
    return true;
  } catch (const std::exception& e) {
    abandon_open(new_frame);
    show_error_box(nullptr, std::string(e.what()) + ": Seen during editor open");
  } catch (...) {
    abandon_open(new_frame);
    show_error_box(nullptr, "Unhandled exception: Seen during editor open");
  }
  return false;
}

// The half-built tree goes with its frame; the editor is closed again.
void CPluginEditor::abandon_open(CFrame* new_frame) {
  frame = nullptr;
  if (new_frame != nullptr) new_frame->forget();
  release_all_slots();
  if (about_bitmap != nullptr) about_bitmap->forget();
  // clear_controls would drop the sole pointer to the background, whose reference the editor still
  // owns; close does the same.
  CBitmap* kept = background_bitmap;
  clear_controls();
  background_bitmap = kept;
  AEffGUIEditor::close();
}

void CPluginEditor::close() {
  // First stop new posts from other threads, then the dialog, then the views. Posts that got in
  // before this are removed by the mailbox clear further down.
  window_open_.store(false, std::memory_order_release);
  file_dialog_.cancel();
  if (frame != nullptr) {
    // The modal view is taken off while the frame still exists; the editor's own reference to it
    // is given back after the frame has gone.
    if (input_blocker_ != nullptr) frame->setModalView(nullptr);
    CFrame* f = frame;
    // Cleared before the frame is released, so a call that arrives during the teardown finds the
    // window closed.
    frame = nullptr;
    f->forget();
  }
  if (input_blocker_ != nullptr) input_blocker_->forget();
  input_blocker_ = nullptr;
  CBitmap* kept = background_bitmap;
  clear_controls();
  background_bitmap = kept;
  mailbox().clear();
  AEffGUIEditor::close();
}

void CPluginEditor::idle() {
  // Picks up the end of the file dialog on the GUI thread. poll returns true once it has ended,
  // with an empty path when nothing was chosen.
  if (frame != nullptr && file_dialog_.active()) {
    std::string path;
    if (file_dialog_.poll(&path)) finish_file_dialog(path);
  }
  AEffGUIEditor::idle();
}

void CPluginEditor::set_knob_zoom(float factor) {
  // Starts from the stored base, not the knob's present factor, so repeated calls do not build up:
  // base 1.5 and factor 8 give 12 each time.
  const float z = knob_zoom_base * factor;
  for (CControl* c : param_controls)
    if (auto* knob = dynamic_cast<CKnob*>(c)) knob->setZoomFactor(z);
}

void CPluginEditor::setParameter(VstInt32 index, float value) {
  if (index < 0 || index > kLastParam) return;
  if (isGuiThread()) {
    // `value` is not used: refresh_parameter asks the effect, so both thread paths show its
    // current value.
    if (frame != nullptr) refresh_parameter(index);
    return;
  }
  // Another thread: the GUI thread reads the value again at its idle. While
  // the window is closed nothing is posted (open starts afresh).
  if (window_open_.load(std::memory_order_acquire)) mailbox().post_redraw(index);
}

// Copies the effect's value into the control, its readout and, for a mode parameter, the band's
// label. It sets the views directly and does not go through valueChanged, so a refresh does not
// come back as a new edit. `index` must lie in 0 to kLastParam, which both callers check.
void CPluginEditor::refresh_parameter(int index) {
  CPluginEffect* e = plugin_effect();
  CControl* control = param_controls[index];
  if (e == nullptr || control == nullptr) return;
  if (index == kIrNorm1 && param_readouts[index] == nullptr) return;
  const float v = e->getParameter(index);
  control->setValue(v);
  control->invalid();
  if (CParamDisplay* readout = param_readouts[index]) {
    readout->setValue(readout_value(*e, index, v));
    readout->invalid();
  }
  const int band = band_of_parameter(index);
  // is_band_mode is tested first, so a parameter outside the bands, whose band is negative, never
  // indexes band_mode_labels.
  if (is_band_mode(index) && band_mode_labels[band] != nullptr) {
    band_mode_labels[band]->setText(band_mode_text(*e, band));
    band_mode_labels[band]->invalid();
  }
  // The Filters switch and the band parameters shape the equaliser view, so the display has to be
  // redrawn with them.
  if (band >= 0 || index == kFilters) refresh_display();
}

void CPluginEditor::refresh_display() {
  if (vis_panel == nullptr) return;
  vis_panel->mark_for_redraw();
  vis_panel->invalid();
}

void CPluginEditor::refresh_file_label() {
  CPluginEffect* e = plugin_effect();
  if (ir_file_label == nullptr || e == nullptr) return;
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> lock(e->ir_settings_lock);
    if (const CPluginProgram* program = e->current_program.load(std::memory_order_acquire)) path = program->ir1_path_text();
  }
  ir_file_label->setText(ir_file_label_text(path).c_str());
  ir_file_label->invalid();
}

void CPluginEditor::show_ir_busy() { mailbox().post_value(kBusySlot, 1.0f); }

// Touches no view, since the load can finish on another thread: the indicator goes off and the
// label and display are refreshed when the GUI thread handles the posts.
void CPluginEditor::show_ir_loaded() {
  mailbox().post_value(kBusySlot, 0.0f);
  mailbox().post_redraw(kFileLabelSlot);
  mailbox().post_redraw(kDisplaySlot);
}

// The indicator gates what "IR Thread 1" asked for: without a window, nothing.
void CPluginEditor::mailbox_value(int slot, float value) {
  if (slot == kBusySlot && ir_load_indicator != nullptr) {
    ir_load_indicator->setValue(value);
    ir_load_indicator->invalid();
  }
}

void CPluginEditor::mailbox_redraw(int slot) {
  if (slot >= 0 && slot <= kLastParam) {
    refresh_parameter(slot);
  } else if (slot == kFileLabelSlot) {
    if (ir_load_indicator != nullptr) refresh_file_label();
  } else if (slot == kDisplaySlot) {
    if (ir_load_indicator != nullptr) refresh_display();
  }
}

// Tags up to kLastParam are parameter indices and go to the host as automation; the others are
// buttons and the latency menu. Exceptions from file or registry work end here as a message
// instead of passing into the window system's event handling.
void CPluginEditor::valueChanged(CControl* control) {
  if (control == nullptr) return;
  try {
    const long tag = control->getTag();
    if (tag >= 0 && tag <= kLastParam) {
      if (auto* e = dynamic_cast<AudioEffectX*>(effect)) e->setParameterAutomated(static_cast<VstInt32>(tag), control->getValue());
      return;
    }
    switch (tag) {
      case tag_open_ir_file: choose_ir_file(); break;
      case tag_previous_ir_file: previous_ir_file(); break;
      case tag_next_ir_file: next_ir_file(); break;
      case tag_latency_menu: latency_choice(); break;
      default: break;
    }
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during valueChanged");
  } catch (...) {
    show_error_box(nullptr, "Unhandled exception: Seen during valueChanged");
  }
}

void CPluginEditor::latency_choice() {
  CPluginEffect* e = plugin_effect();
  if (latency_menu == nullptr || e == nullptr) return;
  const int latency = latency_for_menu_value(latency_menu->getValue());
  // Red marks a choice that differs from the latency in force. The colour is set before storing,
  // which can throw or wait on a message box.
  latency_menu->setFontColor(latency == latency_in_force(*e) ? kBlackCColor : kRedCColor);
  latency_menu->invalid();
  store_latency_choice(*e, latency);
}

// The dialog runs in its own process; its choice is applied at the idle
// that sees it end. Meanwhile the window takes no input.
void CPluginEditor::choose_ir_file() {
  CPluginEffect* e = plugin_effect();
  // Allows one dialog at a time; a second press of the button while it is up does nothing.
  if (e == nullptr || frame == nullptr || file_dialog_.active()) return;
  os::OpenFileRequest request;
  request.filters = ir_file_filters();
  request.max_path = 4096;  // a longer choice than the program holds is refused with a message
  request.flags = os::OFN_PATHMUSTEXIST | os::OFN_FILEMUSTEXIST;
  request.owner = frame->getSystemWindow();
  {
    std::lock_guard<std::recursive_mutex> lock(e->ir_settings_lock);
    if (const CPluginProgram* program = e->current_program.load(std::memory_order_acquire))
      request.initial_path = program->ir1_path_text();
  }
  if (!file_dialog_.start(request)) {
    show_error_box(nullptr, "The open-file dialog could not be shown: zenity or kdialog is needed.");
    return;
  }
  if (input_blocker_ == nullptr) {
    // Covers the whole frame, and is put up after the dialog has started, so a failed start leaves
    // the window usable.
    input_blocker_ = new CInputBlocker(CRect(0, 0, frame->getViewSize().width(), frame->getViewSize().height()));
    // When the frame refuses the modal view, the blocker is dropped and the dialog carries on
    // without it.
    if (!frame->setModalView(input_blocker_)) {
      input_blocker_->forget();
      input_blocker_ = nullptr;
    }
  }
}

void CPluginEditor::finish_file_dialog(const std::string& path) {
  if (input_blocker_ != nullptr) {
    // Removes the modal view just when it is still this blocker. This happens for a cancelled
    // dialog too, or the window would stay without input.
    if (frame != nullptr && frame->getModalView() == input_blocker_) frame->setModalView(nullptr);
    input_blocker_->forget();
    input_blocker_ = nullptr;
  }
  CPluginEffect* e = plugin_effect();
  // The file may have vanished since it was picked, so it is checked again; an empty or unusable
  // choice keeps the current IR.
  if (e != nullptr && !path.empty() && is_regular_file(path)) hand_ir_path_to_effect(*e, path);
}

namespace {

// Returns a copy, so the lock is not held while the folder is listed.
std::string current_ir_path(CPluginEffect& e) {
  std::lock_guard<std::recursive_mutex> lock(e.ir_settings_lock);
  const CPluginProgram* program = e.current_program.load(std::memory_order_acquire);
  return program ? program->ir1_path_text() : std::string();
}

}  // namespace

void CPluginEditor::next_ir_file() {
  // At the last file of the folder the search gives "", which hand_ir_path_to_effect ignores, so
  // the current IR stays.
  if (CPluginEffect* e = plugin_effect()) hand_ir_path_to_effect(*e, find_adjacent_ir_file(current_ir_path(*e), true));
}

void CPluginEditor::previous_ir_file() {
  if (CPluginEffect* e = plugin_effect()) hand_ir_path_to_effect(*e, find_adjacent_ir_file(current_ir_path(*e), false));
}

AEffEditor* create_editor(CPluginEffect* effect) { return new CPluginEditor(effect); }

// Registers create_editor as the factory, so the plugin side can create the editor through a
// function pointer without naming its class.
void install_editor_factory() { set_editor_factory(&create_editor); }
