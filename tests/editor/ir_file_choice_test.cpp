// Stepping through a folder's IR files and handing a chosen path over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "editor/ir_file_choice.h"
#include "editor_test_support.h"
#include "plugin/plugin_effect.h"
#include "plugin/programs.h"

namespace {

namespace fs = std::filesystem;

// Checks how the neighbouring IR file of a path is found, which file names count as IR files, and
// what handing a path to an effect changes. The stepping tests swap the folder lister for one with
// a fixed list, so their results depend on that list and not on the disk; one test uses the system
// listing on a real temporary directory. The lister is shared by the whole process, so a test that
// replaces it sets an empty function before it ends. The hand-over tests read the path back from
// the effect's current program, and count path changes or look at the recorded message boxes.
class AdjacentIrFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listed in the order the system happens to return, the first one an IR file.
    set_ir_folder_lister([this](const std::string& folder) {
      // Keeps the exact text passed in, so a test can check where the path was cut into folder and
      // name.
      listed_folders.push_back(folder);
      // The match includes the closing separator; a folder passed as "/irs" would list nothing.
      return folder == "/irs/" ? entries : std::vector<IrFolderEntry>{};
    });
  }
  void TearDown() override { set_ir_folder_lister({}); }

  // Sorted and filtered, only A.WAV, b.wav and d.flac remain: c.aiff and e.txt drop out by their
  // endings, sub.wav by its flag.
  std::vector<IrFolderEntry> entries{{"b.wav", true},  {"A.WAV", true},   {"c.aiff", true},
                                     {"d.flac", true}, {"e.txt", true},   {"sub.wav", false}};
  std::vector<std::string> listed_folders;
};

TEST_F(AdjacentIrFile, StepsInByteOrderWithoutWrapping) {
  struct Case {
    const char* from;
    bool forward;
    const char* to;
  } cases[] = {
      {"/irs/A.WAV", true, "/irs/b.wav"},  {"/irs/b.wav", true, "/irs/d.flac"},
      {"/irs/d.flac", true, ""},           {"/irs/A.WAV", false, ""},
      {"/irs/d.flac", false, "/irs/b.wav"}, {"/irs/b.wav", false, "/irs/A.WAV"},
      {"/irs/a.wav", true, ""},             {"/irs/B.wav", false, ""},  // a name differing in case is not found
      {"/irs/c.aiff", true, ""},            {"/irs/e.txt", true, ""},    // not IR files
      {"/irs/sub.wav", true, ""},           // a folder is no file to step from or onto
      {"", true, ""},                       {"/other/A.WAV", true, ""},  // empty path, folder without entries
      {"A.WAV", true, ""},                  // no folder at all
  };
  // An empty result stands both for the end of the list and for a start that is not in it.
  for (const Case& c : cases) EXPECT_EQ(find_adjacent_ir_file(c.from, c.forward), c.to) << c.from << " " << c.forward;
}

TEST_F(AdjacentIrFile, FoldersEndAtEitherSeparatorAndFoldersAreSkipped) {
  // The folder y.wav sorts between the two files, so reaching z.wav proves it was passed over.
  entries = {{"x.wav", true}, {"y.wav", false}, {"z.wav", true}};
  EXPECT_EQ(find_adjacent_ir_file("/irs/x.wav", true), "/irs/z.wav");
  // The step above was recorded too; without clearing, the count below would not be 1.
  listed_folders.clear();
  // The lister has no entries for this folder, so the result is empty either way; the recorded
  // folder is what counts here.
  EXPECT_EQ(find_adjacent_ir_file("C:\\irs\\x.wav", true), "");
  ASSERT_EQ(listed_folders.size(), 1u);
  EXPECT_EQ(listed_folders[0], "C:\\irs\\");
}

// A bare ending such as ".wav" is accepted as a whole name, but the dot is required, and "x.aiff"
// fails because its last four characters are "aiff", not ".aif".
TEST(IrFileNames, EndingsInAnyCase) {
  struct Case {
    const char* name;
    bool ir;
  } cases[] = {{".wav", true}, {"x.WAV", true}, {"X.FLAC", true}, {"a.Aif", true},   {"wav", false},
               {"flac", false}, {"x.fla", false}, {".flac", true},  {"x.aiff", false}, {"x.wav.txt", false}};
  for (const Case& c : cases) EXPECT_EQ(is_ir_file_name(c.name), c.ir) << c.name;
}

TEST(IrFileNames, SortIsByUnsignedBytes) {
  // The last name starts with byte 0xC3, which is 195 unsigned but -61 as a signed char; a signed
  // comparison would put it before "A.wav".
  set_ir_folder_lister([](const std::string&) {
    return std::vector<IrFolderEntry>{{"ab.wav", true}, {"a.wav", true}, {"\xc3\xa9.wav", true}, {"B.wav", true},
                                      {"A.wav", true}};
  });
  const char* order[] = {"A.wav", "B.wav", "a.wav", "ab.wav", "\xc3\xa9.wav"};
  for (int i = 0; i + 1 < 5; ++i)
    EXPECT_EQ(find_adjacent_ir_file(std::string("/f/") + order[i], true), std::string("/f/") + order[i + 1]);
  set_ir_folder_lister({});
}

TEST(IrFileNames, TheSystemListingSkipsWhatIsNotARegularFile) {
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("tolv_step_" + std::to_string(getpid()));
  fs::remove_all(dir);
  // A directory with an IR ending; together with the FIFO bb.wav it lies between a.wav and c.flac
  // in order, so both steps below must cross the two.
  fs::create_directories(dir / "b.wav");
  std::ofstream(dir / "a.wav") << "x";
  std::ofstream(dir / "c.flac") << "x";
  mkfifo((dir / "bb.wav").c_str(), 0600);
  EXPECT_EQ(find_adjacent_ir_file((dir / "a.wav").string(), true), (dir / "c.flac").string());
  EXPECT_EQ(find_adjacent_ir_file((dir / "c.flac").string(), false), (dir / "a.wav").string());
  fs::remove_all(dir);
}

TEST(HandIrPath, WritesTheProgramAndTellsTheEffect) {
  editor_testing::record_desktop();
  editor_testing::PathCountingEffect effect(nullptr);
  // The pointer is taken once, so the later checks show that the path is written into this same
  // program object.
  CPluginProgram* program = effect.current_program.load();

  EXPECT_FALSE(hand_ir_path_to_effect(effect, ""));
  EXPECT_EQ(effect.path_changes, 0);

  EXPECT_TRUE(hand_ir_path_to_effect(effect, "/irs/hall.wav"));
  EXPECT_EQ(program->ir1_path_text(), "/irs/hall.wav");
  EXPECT_EQ(effect.path_changes, 1);

  // 999 characters fit with the terminator; 1000 do not.
  std::string longest = "/" + std::string(998, 'a');
  EXPECT_TRUE(hand_ir_path_to_effect(effect, longest));
  EXPECT_EQ(program->ir1_path_text(), longest);
  // Putting the short path back makes the refusal below visible: the program must still hold this
  // text, and the count stays at the three accepted calls.
  EXPECT_TRUE(hand_ir_path_to_effect(effect, "/irs/hall.wav"));
  EXPECT_EQ(effect.path_changes, 3);
  // Empties the record, so the boxes read below come from the refused call alone.
  editor_testing::take_boxes();
  EXPECT_FALSE(hand_ir_path_to_effect(effect, longest + "b"));
  EXPECT_EQ(program->ir1_path_text(), "/irs/hall.wav");
  EXPECT_EQ(effect.path_changes, 3);
  auto boxes = editor_testing::take_boxes();
  ASSERT_TRUE(editor_testing::any_box_with(boxes, "The IR file path is too long"));
  for (const auto& b : boxes)
    if (b.text.find("too long") != std::string::npos) EXPECT_EQ(b.title, "Orvel Hampton: Tolvenarium KS");
}

TEST(HandIrPath, ALockedInstanceKeepsThePathButLoadsNothing) {
  CPluginEffect effect(nullptr);
  effect.processing_enabled = false;
  // Starts out false, so a true value at the end could only come from the hand-over.
  effect.reload_ir_requested = false;
  EXPECT_TRUE(hand_ir_path_to_effect(effect, "/irs/plate.wav"));
  EXPECT_EQ(effect.current_program.load()->ir1_path_text(), "/irs/plate.wav");
  EXPECT_FALSE(effect.reload_ir_requested);
}

// The combined entry has lower case patterns and the single ones upper case; the texts are
// compared exactly, so a change of case fails.
TEST(IrFileFilters, TheFourPairsInOrder) {
  const auto& f = ir_file_filters();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].name, "All Supported");
  EXPECT_EQ(f[0].patterns, "*.flac;*.wav;*.aif");
  EXPECT_EQ(f[1].name, "Flac (*.flac)");
  EXPECT_EQ(f[1].patterns, "*.FLAC");
  EXPECT_EQ(f[2].name, "Wave (*.wav)");
  EXPECT_EQ(f[2].patterns, "*.WAV");
  EXPECT_EQ(f[3].name, "Aiff (*.aif)");
  EXPECT_EQ(f[3].patterns, "*.AIF");
}

}  // namespace
