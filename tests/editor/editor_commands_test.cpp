// What the window's controls do: parameters through the host, the IR file
// buttons, the latency menu, the tabs, the band switches and the about box.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "editor/about_box.h"
#include "editor/ir_file_choice.h"
#include "editor/main_tabs.h"
#include "editor/vis_panel.h"
#include "plugin/registry_settings.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
using editor_testing::EditorWindow;
using editor_testing::HostCall;
using editor_testing::RecordingHost;

// Window coordinates of a view's centre.
CPoint centre_of(const CView* v) {
  // The division is on whole pixels: the mode switch at (330, 82, 370, 114) gives (350, 98), a
  // point inside the view.
  CRect r = v->frameRect();
  return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST_F(EditorWindow, AControlSendsItsParameterThroughTheHost) {
  open();
  CControl* dry = editor->param_controls[kDryGain];
  const CPoint p = centre_of(dry);
  // A control click puts the knob back to its default. The gain scale spans 70 dB from -60 to +10,
  // so 0 dB sits at 60/70; the IR gain's 0.5 further down reads 0.5 * 70 - 60 = -25.0 dB on the
  // same scale.
  window()->click(p.h, p.v, kLButton | kControl);  // the default: 0 dB
  EXPECT_FLOAT_EQ(effect->getParameter(kDryGain), 60.0f / 70.0f);
  EXPECT_EQ(text_of(editor->param_readouts[kDryGain]), "0.0 dB");
  auto calls = RecordingHost::get().take();
  // One click must give the host exactly one automation between a begin and an end. The count is
  // asserted first because the lines after it index into the list.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
  EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
  EXPECT_EQ(calls[1].index, kDryGain);
  EXPECT_FLOAT_EQ(calls[1].value, 60.0f / 70.0f);
  EXPECT_EQ(calls[2].opcode, audioMasterEndEdit);

  const CPoint g = centre_of(editor->param_controls[kIrGain1]);
  window()->click(g.h, g.v, kLButton | kControl);
  EXPECT_FLOAT_EQ(effect->getParameter(kIrGain1), 0.5f);
  EXPECT_EQ(text_of(editor->param_readouts[kIrGain1]), "-25.0 dB");

  // A drag moves a knob; its readout follows at once.
  const CPoint c = centre_of(editor->param_controls[kCropEnd1]);
  // Window y grows downwards, so this drag turns the knob down from the top of its range.
  window()->drag(c.h, c.v, c.h, c.v + 100);
  EXPECT_LT(effect->getParameter(kCropEnd1), 1.0f);
  // The result is thrown away on purpose: it empties the record, so the loop below sees only what
  // the button click causes.
  RecordingHost::get().take();

  // Editor commands never reach the host as parameters.
  click(centre_of(editor->next_button).h, centre_of(editor->next_button).v);
  for (const HostCall& call : RecordingHost::get().take())
    EXPECT_TRUE(call.opcode != audioMasterBeginEdit && call.opcode != audioMasterEndEdit) << call.index;
}

TEST_F(EditorWindow, TagsWithoutACommandDoNothing) {
  open();
  for (long tag : {41L, 42L, 46L, 47L, 48L, 50L, 99L}) {
    // The button is never added to the window; valueChanged is called by hand, so only the tag
    // decides what happens.
    COnOffButton button(CRect(0, 0, 1, 1), editor, tag, nullptr);
    button.setValue(1.0f);
    editor->valueChanged(&button);
  }
  EXPECT_TRUE(RecordingHost::get().take().empty());
  EXPECT_TRUE(editor_testing::take_boxes().empty());
  // A button with a parameter's tag acts like a knob, since routing goes by tag and not by the
  // kind of control. No mouse is involved, so the host gets the automation alone, without a begin
  // or end of an edit.
  COnOffButton knob_like(CRect(0, 0, 1, 1), editor, kCropStart1, nullptr);
  knob_like.setValue(0.75f);
  editor->valueChanged(&knob_like);
  auto calls = RecordingHost::get().take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, audioMasterAutomate);
  EXPECT_EQ(calls[0].index, kCropStart1);
  EXPECT_FLOAT_EQ(calls[0].value, 0.75f);
}

// Fixture with a private folder of three IR files that sort as a, b, c. Their content is a single
// letter, as the tests compare only paths, counts and messages.
class IrFiles : public EditorWindow {
 protected:
  void SetUp() override {
    EditorWindow::SetUp();
    // The process id keeps test programs that run at the same time out of each other's folder; the
    // removal that follows clears what an aborted run with the same id left behind.
    dir_ = fs::temp_directory_path() / ("tolv_editor_irs_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"a.wav", "b.flac", "c.aif"}) std::ofstream(dir_ / name) << "x";
  }
  void TearDown() override {
    fs::remove_all(dir_);
    EditorWindow::TearDown();
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  void click_view(CView* v) {
    const CPoint p = centre_of(v);
    click(p.h, p.v);
  }
  fs::path dir_;
};

TEST_F(IrFiles, TheEjectButtonOffersTheDialogAndAppliesTheChoiceAtIdle) {
  // The extra byte copies the terminating zero, without which the field would not end as a string.
  std::memcpy(program().ir1_file_path, path("a.wav").c_str(), path("a.wav").size() + 1);
  open();
  {
    // The record is guarded by its mutex, held only for this block so that the click, which
    // reaches the recorded dialog, runs without it.
    std::lock_guard<std::mutex> lock(editor_testing::recorded().mutex);
    editor_testing::recorded().dialog_answer = path("c.aif");
  }
  click_view(editor->eject_button);
  {
    std::lock_guard<std::mutex> lock(editor_testing::recorded().mutex);
    ASSERT_EQ(editor_testing::recorded().dialogs.size(), 1u);
    const os::OpenFileRequest& r = editor_testing::recorded().dialogs[0];
    // The dialog starts from the program's current file, and its first filter joins the three
    // accepted extensions in one entry.
    EXPECT_EQ(r.initial_path, path("a.wav"));
    ASSERT_EQ(r.filters.size(), 4u);
    EXPECT_EQ(r.filters[0].patterns, "*.flac;*.wav;*.aif");
  }
  EXPECT_EQ(program().ir1_path_text(), path("c.aif"));
  EXPECT_EQ(effect->path_changes, 1);
  EXPECT_FALSE(editor->file_dialog_active());

  // Cancelled: nothing changes, nothing is asked of the effect.
  {
    std::lock_guard<std::mutex> lock(editor_testing::recorded().mutex);
    // An empty optional stands for a dialog closed without a choice.
    editor_testing::recorded().dialog_answer.reset();
  }
  click_view(editor->eject_button);
  EXPECT_EQ(program().ir1_path_text(), path("c.aif"));
  EXPECT_EQ(effect->path_changes, 1);

  // A file whose path does not fit the program's field: refused, with a message.
  fs::path deep = dir_;
  while (deep.string().size() < 1000) deep /= std::string(200, 'd');
  // Each folder name has 200 letters, within the usual 255 byte limit for one name, while the
  // whole path passes 1000. From a 25 character start the loop adds five folders: 25 + 5 * 201 =
  // 1030.
  fs::create_directories(deep);
  std::ofstream(deep / "x.wav") << "x";
  {
    std::lock_guard<std::mutex> lock(editor_testing::recorded().mutex);
    editor_testing::recorded().dialog_answer = (deep / "x.wav").string();
  }
  // Drops earlier messages, so the one found below must come from this click.
  editor_testing::take_boxes();
  click_view(editor->eject_button);
  EXPECT_EQ(program().ir1_path_text(), path("c.aif"));
  EXPECT_EQ(effect->path_changes, 1);
  EXPECT_TRUE(editor_testing::any_box_with(editor_testing::take_boxes(), "The IR file path is too long"));
}

TEST_F(IrFiles, TheWindowTakesNoInputWhileTheDialogIsUp) {
  // A dialog program that waits until the test lets it go.
  fs::create_directories(dir_ / "bin");
  const fs::path zenity = dir_ / "bin" / "zenity";
  // The script polls for the file "go" and then prints the chosen path on its standard output, as
  // zenity does. It calls sleep by its full path because PATH will hold nothing but the fake's
  // folder.
  std::ofstream(zenity) << "#!/bin/sh\nwhile [ ! -e \"" << (dir_ / "go").string() << "\" ]; do /bin/sleep 0.01; done\n"
                        << "printf '%s\\n' \"" << path("b.flac") << "\"\n";
  // Without the execute permission the script could not be started as a program.
  fs::permissions(zenity, fs::perms::owner_all);
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  // The fake's folder is the whole search path, so a dialog program installed on the machine
  // cannot be picked up, neither here nor after the fake is removed.
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  setenv("DISPLAY", ":77", 1);  // only the fake program sees it
  // An empty handler takes the recorded answers out of play, so the click starts the program found
  // on PATH.
  os::set_open_file_handler({});
  open();

  click_view(editor->eject_button);
  EXPECT_TRUE(editor->file_dialog_active());
  const float before = effect->getParameter(kDryGain);
  const CPoint dry = centre_of(editor->param_controls[kDryGain]);
  window()->click(dry.h, dry.v, kLButton | kControl);
  // Compared exactly, since a refused click must not touch the value at all.
  EXPECT_EQ(effect->getParameter(kDryGain), before);
  // An idle while the script still waits must return without a choice, so the path stays empty.
  idle();
  EXPECT_EQ(program().ir1_path_text(), "");

  std::ofstream(dir_ / "go") << "";
  // The answer arrives from another process, so the loop keeps idling until it is taken up. It
  // gives up after 1000 rounds of 5 ms, about five seconds, so a dialog that never ends fails the
  // test instead of hanging it.
  for (int i = 0; i < 1000 && editor->file_dialog_active(); ++i) {
    usleep(5000);
    idle();
  }
  EXPECT_FALSE(editor->file_dialog_active());
  EXPECT_EQ(program().ir1_path_text(), path("b.flac"));
  window()->click(dry.h, dry.v, kLButton | kControl);
  EXPECT_FLOAT_EQ(effect->getParameter(kDryGain), 60.0f / 70.0f);

  // A window closed while the dialog is up drops the dialog and its choice.
  fs::remove(dir_ / "go");
  // With "go" removed the script waits again, which guarantees that the dialog is still up when
  // the window closes.
  click_view(editor->eject_button);
  EXPECT_TRUE(editor->file_dialog_active());
  editor->close();
  EXPECT_FALSE(editor->file_dialog_active());

  // Without a dialog program the user is told so.
  fs::remove(zenity);
  open();
  editor_testing::take_boxes();
  click_view(editor->eject_button);
  EXPECT_FALSE(editor->file_dialog_active());
  EXPECT_TRUE(editor_testing::any_box_with(editor_testing::take_boxes(), "zenity or kdialog is needed"));
  // The environment belongs to the whole process. The checks in this test are EXPECTs, so a failed
  // one still reaches this restore.
  setenv("PATH", saved_path.c_str(), 1);
  unsetenv("DISPLAY");
}

TEST_F(IrFiles, PreviousAndNextStepThroughTheFolder) {
  std::memcpy(program().ir1_file_path, path("b.flac").c_str(), path("b.flac").size() + 1);
  open();
  click_view(editor->next_button);
  EXPECT_EQ(program().ir1_path_text(), path("c.aif"));
  click_view(editor->next_button);  // the last: nothing
  EXPECT_EQ(program().ir1_path_text(), path("c.aif"));
  click_view(editor->previous_button);
  click_view(editor->previous_button);
  EXPECT_EQ(program().ir1_path_text(), path("a.wav"));
  click_view(editor->previous_button);
  EXPECT_EQ(program().ir1_path_text(), path("a.wav"));
  // Three steps changed the path: b to c, c to b and b to a. The two clicks at the ends of the
  // folder neither wrap round nor count.
  EXPECT_EQ(effect->path_changes, 3);
  EXPECT_FALSE(editor_testing::any_box_with(editor_testing::take_boxes(), "too long"));
}

TEST_F(IrFiles, AStepThatDoesNotFitThePathFieldIsRefused) {
  // The listing is invented because a name of 1004 characters could not exist on a usual file
  // system; nothing has to be on disk under /f.
  set_ir_folder_lister([](const std::string&) {
    return std::vector<IrFolderEntry>{{"a.wav", true}, {std::string(1000, 'z') + ".wav", true}};
  });
  // Nine bytes are the eight characters and the terminating zero.
  std::memcpy(program().ir1_file_path, "/f/a.wav", 9);
  open();
  click_view(editor->next_button);
  EXPECT_EQ(program().ir1_path_text(), "/f/a.wav");
  EXPECT_EQ(effect->path_changes, 0);
  EXPECT_TRUE(editor_testing::any_box_with(editor_testing::take_boxes(), "The IR file path is too long"));
  // Takes the invented folder out again, so later tests do not step through it.
  set_ir_folder_lister({});
}

// Fixture that points the registry settings at a hive file of its own, so the tests neither read
// nor change the user's stored latency.
class LatencyMenuWindow : public EditorWindow {
 protected:
  void SetUp() override {
    hive_ = fs::temp_directory_path() / ("tolv_editor_latency_" + std::to_string(getpid()) + ".reg");
    fs::remove(hive_);
    const char* old = getenv("TOLVENARIUM_USER_HIVE");
    saved_ = old ? old : "";
    // Set before the base fixture starts, so that whatever it creates already sees the private
    // hive. TearDown goes the other way round and ends the base first.
    setenv("TOLVENARIUM_USER_HIVE", hive_.c_str(), 1);
    EditorWindow::SetUp();
  }
  void TearDown() override {
    EditorWindow::TearDown();
    setenv("TOLVENARIUM_USER_HIVE", saved_.c_str(), 1);
    fs::remove(hive_);
  }
  fs::path hive_;
  std::string saved_;
};

TEST_F(LatencyMenuWindow, EntriesAndTheStoredChoice) {
  struct Stored {
    int latency, entry;
  } stored[] = {{0, 0}, {256, 0}, {512, 1}, {8192, 5}};
  for (const Stored& s : stored) {
    // Written before the window opens, because opening is when the menu picks up the stored value.
    write_latency_setting(s.latency);
    open();
    EXPECT_EQ(editor->latency_menu->getCurrent(), s.entry) << s.latency;
    EXPECT_EQ(editor->latency_menu->getFontColor(), kBlackCColor);
    editor->close();
  }
  open();
  const std::vector<std::string> entries = editor->latency_menu->entries();
  ASSERT_EQ(entries.size(), 6u);
  // The trailing spaces are part of the entry's text and are compared too.
  EXPECT_EQ(entries[0], "Zero delay     ");
  EXPECT_EQ(entries[3], "2048 samples     ");
}

TEST_F(LatencyMenuWindow, AChoiceTurnsRedWhenItIsNotInForce) {
  effect->setSampleRate(44100.0f);
  effect->zero_latency_mode = false;
  // The latency in force is twice this, 1024 samples, or 1024 / 44100 = 23.22 ms.
  effect->half_latency = 512;
  open();
  editor_testing::take_boxes();
  // Entry 3 is 2048 samples, which differs from the 1024 in force: the choice is stored, the text
  // turns red and one message gives the delay, 2048 / 44100 = 46.44 ms.
  editor->latency_menu->choose(3);
  EXPECT_EQ(editor->latency_menu->getFontColor(), kRedCColor);
  EXPECT_EQ(read_latency_setting(), 2048);
  auto boxes = editor_testing::take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "A latency of 2048 samples (46.44ms delay at the current samping rate of 44100Hz) will be used the next "
            "time the plugin is started.");
  // Entry 2 equals the latency in force, so the text goes back to black and no message appears,
  // but the choice is still stored.
  editor->latency_menu->choose(2);
  EXPECT_EQ(editor->latency_menu->getFontColor(), kBlackCColor);
  EXPECT_EQ(read_latency_setting(), 1024);
  EXPECT_TRUE(editor_testing::take_boxes().empty());
  // The about box keeps showing the latency in force.
  click(560, 160);
  ASSERT_NE(editor->getFrame()->getModalView(), nullptr);
  // The trace is emptied before a full repaint, so a string found in it was drawn with the box up.
  window()->trace().clear();
  window()->render(true);
  EXPECT_NE(window()->trace().find("1024 sample (23.22ms) delay"), nullptr);
}

TEST_F(LatencyMenuWindow, ARegistryFailureIsShownAndTheEventGoesOn) {
  open();
  // The swap comes after opening, so the window's own read succeeds and the write on choosing is
  // what fails.
  fs::remove(hive_);
  fs::create_directories(hive_);  // a folder where the user hive should be: no write can work
  editor_testing::take_boxes();
  editor->latency_menu->choose(4);
  auto boxes = editor_testing::take_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // Only the fixed parts of the message are matched, because the error number between them depends
  // on the failure. Getting this far also shows that no exception left the menu's handler.
  EXPECT_NE(boxes[0].text.find("Registry settings loading error #"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(": Seen during valueChanged"), std::string::npos) << boxes[0].text;
  fs::remove_all(hive_);
}

TEST_F(EditorWindow, TabsSwitchPagesAndTheDisplay) {
  open();
  CMainTabView* tabs = editor->main_tab_view;
  EXPECT_EQ(editor->vis_panel->display_mode, vis_mode_ir);
  editor->vis_panel->needs_redraw = false;
  click(336, 12);  // "EQ"
  EXPECT_EQ(tabs->getCurrentSelectedTabIndex(), 1);
  EXPECT_EQ(editor->vis_panel->display_mode, vis_mode_eq);
  click(269, 12);  // "IR"
  EXPECT_EQ(tabs->getCurrentSelectedTabIndex(), 0);
  EXPECT_EQ(editor->vis_panel->display_mode, vis_mode_ir);
  editor->vis_panel->needs_redraw = false;
  // Index 2 lies past the two pages. The call reports failure and the display keeps its mode, yet
  // it is still marked for redrawing.
  EXPECT_FALSE(tabs->selectTab(2));
  EXPECT_EQ(editor->vis_panel->display_mode, vis_mode_ir);
  EXPECT_TRUE(editor->vis_panel->needs_redraw);
}

TEST_F(EditorWindow, ModeSwitchRowsAndTheFixedBand) {
  open();
  click(336, 12);
  CControl* mode1 = editor->param_controls[17];
  const CRect r = mode1->frameRect();
  // The switch is 32 rows high with its bottom edge excluded, and its position is the row offset
  // times 3 / 32, rounded down. Row 92 gives 10 * 3 / 32 = 0 and row 93 gives 11 * 3 / 32 = 1; the
  // parameter is half the position. The rows below sit on both sides of each border.
  ASSERT_EQ(r, CRect(330, 82, 370, 114));
  struct Row {
    int y;
    float value;
    const char* name;
  } rows[] = {{82, 0.0f, "Peak"}, {92, 0.0f, "Peak"}, {93, 0.5f, "Low Cut"}, {103, 0.5f, "Low Cut"},
              {104, 1.0f, "L. Shelf"}, {113, 1.0f, "L. Shelf"}};
  for (const Row& row : rows) {
    click(350, row.y);
    EXPECT_FLOAT_EQ(effect->getParameter(17), row.value) << row.y;
    EXPECT_EQ(editor->band_mode_labels[0]->text(), row.name) << row.y;
  }
  RecordingHost::get().take();
  // From row 82 to 113 is 31 pixels, so 31 steps move one row at a time. The last click left the
  // switch at 1.0, so the press sends 0.0, and after that only a change of position is sent: three
  // values for 32 rows.
  window()->drag(350, 82, 350, 113, kLButton, 31);
  std::vector<float> sent;
  for (const HostCall& call : RecordingHost::get().take())
    if (call.opcode == audioMasterAutomate) sent.push_back(call.value);
  EXPECT_EQ(sent, (std::vector<float>{0.0f, 0.5f, 1.0f}));

  // Band 3: one position, only ever 0.
  click(130 + 22 * 2 + 11, 145);
  // The band tabs are 22 pixels apart from x = 130, so x = 130 + 44 + 11 = 185 is the middle of
  // the third, index 2.
  ASSERT_EQ(editor->band_tab_view->getCurrentSelectedTabIndex(), 2);
  RecordingHost::get().take();
  for (int y = 82; y < 114; ++y) click(350, y);
  window()->drag(350, 82, 350, 113);
  for (const HostCall& call : RecordingHost::get().take())
    if (call.opcode == audioMasterAutomate) {
      // Band parameters come in groups of five, so the third band's mode is 17 + 2 * 5 = 27.
      // Repeated automations are accepted as long as they carry 0.
      EXPECT_EQ(call.index, 27);
      EXPECT_EQ(call.value, 0.0f);
    }
  EXPECT_EQ(effect->getParameter(27), 0.0f);
}

TEST_F(EditorWindow, TheAboutBoxOpensOnItsHotSpotAndClosesOnAClick) {
  open();
  // Only the left button opens the box; the right one on the same spot must leave the window
  // without a modal view.
  click(560, 160, kRButton);
  EXPECT_EQ(editor->getFrame()->getModalView(), nullptr);
  click(560, 160);
  CView* modal = editor->getFrame()->getModalView();
  ASSERT_NE(modal, nullptr);
  EXPECT_TRUE(modal->isTypeOf("CDefaultSplashScreenView_ext1"));
  EXPECT_EQ(modal->frameRect(), CRect(128, 191, 478, 291));
  // Other controls take nothing while it is up.
  const float before = effect->getParameter(kDryGain);
  const CPoint dry = centre_of(editor->param_controls[kDryGain]);
  // The point lies on the dry gain knob, outside the box, so this shows that the modal view holds
  // back the whole window and not just the area it covers.
  window()->click(dry.h, dry.v, kLButton | kControl);
  EXPECT_EQ(effect->getParameter(kDryGain), before);
  window()->trace().clear();
  window()->render(true);
  const kit::DrawnString* version = window()->trace().find("Version 1.007, 2009");
  ASSERT_NE(version, nullptr);
  // In window coordinates: the text starts 4 pixels right of and 72 below the box's corner at
  // (128, 191).
  EXPECT_EQ(version->rect, CRect(132, 263, 332, 275));
  EXPECT_EQ(version->align, kLeftText);
  EXPECT_EQ(version->font_size, 10);
  EXPECT_EQ(version->color, kBlackCColor);
  click(300, 240, kRButton);
  EXPECT_NE(editor->getFrame()->getModalView(), nullptr);
  click(300, 240);
  EXPECT_EQ(editor->getFrame()->getModalView(), nullptr);
  // The control falls back to 0 when the box closes, so the next click counts as a fresh opening.
  EXPECT_EQ(editor->about_box->getValue(), 0.0f);
  // Shown when the window closes: released once, and it works again.
  click(560, 160);
  editor->close();
  open();
  click(560, 160);
  EXPECT_NE(editor->getFrame()->getModalView(), nullptr);
}

}  // namespace
