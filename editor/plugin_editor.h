// The plug-in's window: the editor object every instance has, its view tree
// while the window is open, and the meeting point of everybody who updates
// the window (the effect's parameter changes, the controls, "IR Thread 1").
#pragma once

#include <atomic>

#include "platform/kit/core/control.h"
#include "platform/kit/core/gui_editor.h"
#include "platform/kit/core/tab_view.h"
#include "platform/kit/core/text_views.h"
#include "platform/os/file_dialog.h"
#include "plugin/editor_link.h"
#include "plugin/programs.h"

class CAboutSplashScreen;
class CMainTabView;
class CPluginEffect;
class CVisPanel;

// Editor command tags (the controls of parameters carry the parameter index).
enum EditorTag : long {
  tag_about_box = 42,
  tag_open_ir_file = 43,
  tag_previous_ir_file = 44,
  tag_next_ir_file = 45,
  tag_ir_load_indicator = 47,
  tag_vis_panel = 48,
  tag_latency_menu = 49,
};

constexpr int kEditorWidth = 607;
constexpr int kEditorHeight = 383;
constexpr int kControlBitmapSlots = 14;

class CPluginEditor : public AEffGUIEditor, public CControlListener, public PluginEditorLink {
 public:
  explicit CPluginEditor(AudioEffect* effect);
  ~CPluginEditor() override;

  // Builds the whole tree on the host's window. A failure anywhere leaves
  // the window closed, shows a box and answers false; a later open works.
  bool open(void* ptr) override;
  void close() override;
  // Applies what other threads posted, ends a finished file dialog, then
  // idles the frame.
  void idle() override;
  // The control and readout of `index` follow the effect's current value.
  // On the GUI thread at once; from other threads through the mailbox.
  void setParameter(VstInt32 index, float value) override;
  void valueChanged(CControl* control) override;

  void show_ir_busy() override;
  void show_ir_loaded() override;
  void set_level_floor(int floor_db) override { level_floor_db.store(floor_db, std::memory_order_relaxed); }
  int get_level_floor() const override { return level_floor_db.load(std::memory_order_relaxed); }

  void set_knob_zoom(float factor);
  void clear_controls();

  void choose_ir_file();
  void next_ir_file();
  void previous_ir_file();

  CPluginEffect* plugin_effect() const;
  CFrame* getFrame() const { return frame; }
  // Whether an open-file dialog is up (the window takes no input meanwhile).
  bool file_dialog_active() const { return file_dialog_.active(); }

  // Page builders, run by open.
  void build_main_tabs(CFrame* new_frame);
  void build_ir_page(CViewContainer* page);
  void build_eq_page(CViewContainer* page);
  void build_band_page(CViewContainer* page, int band);
  void create_vis_panel(CFrame* new_frame);
  void create_about_box(CFrame* new_frame);

  // Fields; every view pointer is null while the window is closed.
  CBitmap* background_bitmap = nullptr;
  CBitmap* about_bitmap = nullptr;
  CBitmap* control_bitmaps[kControlBitmapSlots] = {};
  CControl* param_controls[kNumParams] = {};
  COnOffButton* eject_button = nullptr;
  COnOffButton* previous_button = nullptr;
  COnOffButton* next_button = nullptr;
  CMovieBitmap* ir_load_indicator = nullptr;
  CTextLabel* ir_file_label = nullptr;
  COptionMenu* latency_menu = nullptr;
  CParamDisplay* param_readouts[kNumParams] = {};
  CTextLabel* band_mode_labels[5] = {};
  CAboutSplashScreen* about_box = nullptr;
  CVisPanel* vis_panel = nullptr;
  std::atomic<int> level_floor_db{-100};
  float knob_zoom_base = 1.0f;
  CTabView* band_tab_view = nullptr;
  CMainTabView* main_tab_view = nullptr;

  CControl* filters_button() const { return param_controls[kFilters]; }

  // The shared bitmap of resource `id` in its working slot, loaded when the
  // slot is empty; throws when the resource is missing.
  CBitmap* slot_bitmap(long id);
  void release_slot(long id);
  void release_all_slots();

 protected:
  void mailbox_value(int slot, float value) override;
  void mailbox_redraw(int slot) override;

 private:
  void refresh_parameter(int index);
  void refresh_file_label();
  void refresh_display();
  void latency_choice();
  void finish_file_dialog(const std::string& path);
  void abandon_open(CFrame* new_frame);

  std::atomic<bool> window_open_{false};  // read by other threads; frame is the GUI thread's
  os::OpenFileDialog file_dialog_;
  CView* input_blocker_ = nullptr;  // the frame's modal view while a dialog is up
};

// A new bitmap of resource `id`; throws when the module does not have it.
CBitmap* load_editor_bitmap(long id);

// The editor of an instance, as construction makes it.
AEffEditor* create_editor(CPluginEffect* effect);
// Makes every instance created from now on get its editor (the module).
void install_editor_factory();
