// The editor made at construction and the IR worker's road to it.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/editor_link.h"
#include "plugin/plugin_effect.h"

namespace {

// Implements both the host's editor class and the plugin's link, and records what arrives through
// the link so tests can check content and order.
class LinkedEditor : public AEffEditor, public PluginEditorLink {
 public:
  explicit LinkedEditor(CPluginEffect* effect) : AEffEditor(effect) { ++made; }
  void show_ir_busy() override { calls.push_back("busy"); }
  void show_ir_loaded() override { calls.push_back("loaded"); }
  void set_level_floor(int floor_db) override { floor = floor_db; }
  int get_level_floor() const override { return floor; }

  // Shared by all instances, so a test resets it before it counts.
  static inline int made = 0;
  std::vector<const char*> calls;
  int floor = 0;
};

AEffEditor* make_linked_editor(CPluginEffect* effect) { return new LinkedEditor(effect); }

// The factory is global state; clearing it on exit keeps it out of later tests that expect no
// editor.
struct FactoryScope {
  explicit FactoryScope(EditorFactory f) { set_editor_factory(f); }
  ~FactoryScope() { set_editor_factory(nullptr); }
};

TEST(EditorAtConstruction, EveryInstanceGetsOneWithTheFlagAndTheFirstFloor) {
  // Must come before the effect, whose constructor makes the editor.
  FactoryScope scope(&make_linked_editor);
  LinkedEditor::made = 0;
  CPluginEffect effect(nullptr);
  ASSERT_EQ(LinkedEditor::made, 1);
  auto* editor = dynamic_cast<LinkedEditor*>(effect.getEditor());
  ASSERT_NE(editor, nullptr);
  EXPECT_NE(effect.getAeffect()->flags & effFlagsHasEditor, 0);
  EXPECT_EQ(editor->floor, -80);  // no IR yet: bit depth 0
  // The cast moves the pointer to the second base, so this compares the same object seen through
  // the link.
  EXPECT_EQ(effect.editor_link(), static_cast<PluginEditorLink*>(editor));

  effect.show_ir_busy();
  effect.show_ir_loaded();
  ASSERT_EQ(editor->calls.size(), 2u);
  EXPECT_STREQ(editor->calls[0], "busy");
  EXPECT_STREQ(editor->calls[1], "loaded");
}

TEST(EditorAtConstruction, WithoutAFactoryThereIsNoEditorAndTheUpdatesGoNowhere) {
  CPluginEffect effect(nullptr);
  EXPECT_EQ(effect.getEditor(), nullptr);
  EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, 0);
  EXPECT_EQ(effect.editor_link(), nullptr);
  // With no link to call, both updates must simply return.
  effect.show_ir_busy();
  effect.show_ir_loaded();
}

}  // namespace
