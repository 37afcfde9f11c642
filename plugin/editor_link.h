// What the instance tells its editor beyond parameter changes: the IR
// worker's busy indicator, file label and display refresh, and the IR
// view's level floor. Any thread may call these; the editor hands them to
// its GUI thread, so no caller touches a view.
#pragma once

class AEffEditor;
class CPluginEffect;

class PluginEditorLink {
 public:
  // A pass starts: the busy indicator lights.
  virtual void show_ir_busy() = 0;
  // A pass ended: the indicator goes out, the file label shows the current
  // program's path and the display repaints from the new overview.
  virtual void show_ir_loaded() = 0;
  // Bottom of the IR view's level axis, in dB (-80, -90, -100 or -120).
  virtual void set_level_floor(int floor_db) = 0;
  virtual int get_level_floor() const = 0;

 protected:
  ~PluginEditorLink() = default;
};

// Makes the editor of an instance. The module installs the editor's; an
// instance built where none is installed (tests of the core) has no editor.
using EditorFactory = AEffEditor* (*)(CPluginEffect* effect);
void set_editor_factory(EditorFactory factory);
EditorFactory get_editor_factory();
