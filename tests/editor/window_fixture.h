// An instance with its editor opened on a headless frame: the mouse in
// window coordinates, pixels and the drawn strings, and a host that records
// what the editor tells it.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "editor/plugin_editor.h"
#include "editor_test_support.h"
#include "platform/kit/cairo/cairo_context.h"
#include "platform/kit/headless/headless_window.h"
#include "plugin/plugin_effect.h"

namespace editor_testing {

struct HostCall {
  VstInt32 opcode;
  VstInt32 index;
  float value;
};

class RecordingHost {
 public:
  static RecordingHost& get() {
    static RecordingHost host;
    return host;
  }
  static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode == audioMasterVersion) return 2400;
    std::lock_guard<std::mutex> hold(get().mutex_);
    get().calls_.push_back({opcode, index, opt});
    return 1;
  }
  std::vector<HostCall> take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<HostCall> out;
    out.swap(calls_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<HostCall> calls_;
};

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    record_desktop();
    previous_frames_ = kit::use_headless_frames();
    install_editor_factory();
    effect = new PathCountingEffect(&RecordingHost::callback);
    editor = dynamic_cast<CPluginEditor*>(effect->getEditor());
    ASSERT_NE(editor, nullptr);
    // The window is driven by the test alone: no IR pass changes the
    // figures under it (IrRoad runs one).
    effect->stop_ir_thread();
    RecordingHost::get().take();
    take_boxes();
  }
  void TearDown() override {
    delete effect;
    set_editor_factory(nullptr);
    kit::set_frame_window_factory(previous_frames_);
  }

  // Opens the window and paints it once.
  void open() {
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(0x1234)));
    ASSERT_NE(window(), nullptr);
    idle();
  }
  void idle() { editor->idle(); }
  kit::HeadlessWindow* window() { return kit::headless_window(editor->getFrame()); }
  void click(int x, int y, long buttons = kLButton) {
    window()->click(x, y, buttons);
    idle();
  }
  // The text a readout shows now.
  static std::string text_of(CParamDisplay* d) { return d != nullptr ? d->text() : std::string("<none>"); }
  CPluginProgram& program() { return *effect->current_program.load(); }

  PathCountingEffect* effect = nullptr;
  CPluginEditor* editor = nullptr;

 private:
  kit::FrameWindowFactory previous_frames_ = nullptr;
};

// Cairo's and fontconfig's caches go at the end, so the leak checker sees
// only what the editor leaves.
struct ReleaseDrawingCaches : ::testing::Environment {
  void TearDown() override { kit::release_static_data(); }
};
inline ::testing::Environment* const release_drawing_caches =
    ::testing::AddGlobalTestEnvironment(new ReleaseDrawingCaches);

}  // namespace editor_testing
