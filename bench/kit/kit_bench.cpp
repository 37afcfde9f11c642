#include <benchmark/benchmark.h>

#include "platform/kit/headless/headless_window.h"
#include "tests/kit/demo_editor.h"

namespace {

struct OpenDemo {
  kit::FrameWindowFactory previous = kit::use_headless_frames();
  kit_demo::DemoEffect* effect = new kit_demo::DemoEffect(nullptr);
  AEffect* e = effect->getAeffect();
  OpenDemo() {
    dispatch(effEditOpen);
    dispatch(effEditIdle);
  }
  ~OpenDemo() {
    dispatch(effEditClose);
    dispatch(effClose);
    kit::set_frame_window_factory(previous);
  }
  VstIntPtr dispatch(VstInt32 op) { return e->dispatcher(e, op, 0, 0, nullptr, 0.0f); }
  AEffGUIEditor* editor() { return static_cast<AEffGUIEditor*>(effect->getEditor()); }
  kit::HeadlessWindow* window() { return kit::headless_window(editor()->getFrame()); }
};

// The whole 400 x 300 window: the first paint, or an uncovered window.
void BM_FullRepaint(benchmark::State& state) {
  OpenDemo demo;
  for (auto _ : state) demo.window()->render(true);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

// One knob moved by automation: the mailbox, then its 38 x 38 pixels.
void BM_AutomatedKnobIdle(benchmark::State& state) {
  OpenDemo demo;
  float v = 0.0f;
  for (auto _ : state) {
    v = v > 0.99f ? 0.0f : v + 0.01f;
    demo.effect->setParameter(kit_demo::kKnob, v);
    demo.dispatch(effEditIdle);
  }
}
BENCHMARK(BM_AutomatedKnobIdle)->Unit(benchmark::kMicrosecond);

// An idle with nothing to do, as most of a host's 30 per second are.
void BM_QuietIdle(benchmark::State& state) {
  OpenDemo demo;
  for (auto _ : state) demo.dispatch(effEditIdle);
}
BENCHMARK(BM_QuietIdle);

// What a parameter change costs the thread that makes it (the host's
// audio thread, for some hosts).
void BM_MailboxPost(benchmark::State& state) {
  kit::Mailbox box;
  int i = 0;
  for (auto _ : state) box.post_value(i++ & 31, 0.5f);
}
BENCHMARK(BM_MailboxPost);

}  // namespace
