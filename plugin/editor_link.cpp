/*
 * Lets the core reach an optional editor through PluginEditorLink alone. A factory held in one
 * process-wide atomic makes the editor at construction; later notifications find it by a
 * dynamic_cast on `editor` and do nothing when that yields null.
 */
#include "plugin/editor_link.h"

#include <atomic>

#include "plugin/plugin_effect.h"

#include "impulse/ir_overview.h"

namespace {
std::atomic<EditorFactory> g_editor_factory{nullptr};
}  // namespace

void set_editor_factory(EditorFactory factory) { g_editor_factory.store(factory, std::memory_order_release); }

EditorFactory get_editor_factory() { return g_editor_factory.load(std::memory_order_acquire); }

PluginEditorLink* CPluginEffect::editor_link() { return dynamic_cast<PluginEditorLink*>(editor); }

void CPluginEffect::show_ir_busy() {
  if (PluginEditorLink* link = editor_link()) link->show_ir_busy();
}

void CPluginEffect::show_ir_loaded() {
  if (PluginEditorLink* link = editor_link()) link->show_ir_loaded();
}

void CPluginEffect::create_editor_at_construction() {
  // The factory has to be installed before the instance is built; otherwise setEditor gets null
  // and no level floor is sent.
  EditorFactory factory = get_editor_factory();
  AEffEditor* made = factory ? factory(this) : nullptr;
  setEditor(made);
  if (PluginEditorLink* link = editor_link())
    link->set_level_floor(impulse::overview_floor_db(ir_bit_depth.load(std::memory_order_relaxed)));
}
