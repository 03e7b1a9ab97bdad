// SPDX-License-Identifier: GPL-3.0-or-later
// What Launch, Setup and Build start, seen before and after: a program this machine can never
// start stops a command before its first step, and the preview of a command is what its click
// then starts, also where the click's earlier steps make the files it names.
#include <sstream>
#include <string>
#include <vector>

#include "../support/MapWriter.h"
#include "DosTestSupport.h"
#include "LauncherFixture.h"
#include "Loopback.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "launcher/MapCheck.h"
#include "launcher/NetworkChoice.h"
#include "maps/MapFactsText.h"
#include "os/Paths.h"
#include "start/DosBox.h"
#include "start/StartPlan.h"

namespace fnrx::test {
namespace {

// Maps the DOS game loads, told apart by their start.
std::string LoadableMap(int start_x) {
  TestMap m = TwoRooms();
  m.start_x = start_x;
  return m.Bytes();
}
const std::string kMapA = LoadableMap(100);
const std::string kMyMap = LoadableMap(200);

// Every file of a folder with its bytes.
std::vector<std::string> Contents(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : ListNames(dir)) out.push_back(name + "=" + ReadFile(dir + name));
  return out;
}

class CommandStart : public LauncherFixture {
 protected:
  void SetUp() override {
    for (const char* program : {"DUKE3D.EXE", "COMMIT.EXE", "SETUP.EXE", "BUILD.EXE"})
      WriteFile(game + program, DosHeader());
    WriteFile(maps + "A.MAP", kMapA);
    WriteFile(maps + "My Map.MAP", kMyMap);
    MakeDir(root + "/bin");
    MakeDir(root + "/none");
    MakeDir(root + "/scratch");
    WriteFile(root + "/bin/dosbox", kRecordingScript, 0755);
    env_.Set("TMPDIR", root + "/scratch");
    env_.Set("HOME", root + "/home");
    env_.Set("XDG_CACHE_HOME", root + "/cache");
    env_.Set("FNRX_TEST_RECORD", root + "/record");
    WithDosBox(true);
    // The system's starter, not the fixture's recording one.
    starter_in_use = &system_starter_;
  }
  void TearDown() override {
    AwaitWatchedRuns();
    AwaitPrivateFoldersGone(root + "/scratch");
  }

  // Only the stand-in DOSBox, or no DOSBox at all (then nothing else either: on this system
  // the real one is in /usr/bin and /bin).
  void WithDosBox(bool with) {
    env_.Set("PATH", with ? root + "/bin:/usr/bin:/bin" : root + "/none");
    if (launcher) launcher->UseStartEnvironment(StartEnvironmentOfProcess());
  }

  // The command's preview, then its click: what the stand-in DOSBox was given must be the
  // preview (the private folder's random name in place of its pattern).
  void ExpectPreviewIsWhatTheClickStarts(Command command, const std::function<void()>& click) {
    const std::string preview = launcher->CommandPreview(command);
    click();
    const auto record = TakeRecord(root + "/record");
    ASSERT_TRUE(record.has_value()) << "nothing was started";
    ASSERT_GE(record->args.size(), 2u);
    StartCommand seen;
    seen.program = record->program;
    seen.args = record->args;
    seen.dir = record->dir;
    seen.config_path = record->args[1];
    seen.config = record->conf;
    if (record->args.size() >= 4) {
      seen.network_config_path = record->args[3];
      seen.network_config = record->conf2;
    }
    const std::string folder = ExtractFileName(
        ExtractFilePath(seen.config_path).substr(0, ExtractFilePath(seen.config_path).size() - 1));
    std::string expected = preview;
    const std::string pattern = kDosFolderPattern;
    for (std::size_t at = 0; (at = expected.find(pattern, at)) != std::string::npos;)
      expected.replace(at, pattern.size(), folder);
    EXPECT_EQ(DescribeCommand(seen), expected);
  }

  EnvGuard env_;
  SystemStarter system_starter_;
};

TEST_F(CommandStart, AProgramThatCanNeverStartStopsTheCommandBeforeItsFirstStep) {
  StartUp();
  struct Case {
    const char* name;
    const char* program;
    std::string bytes;
    mode_t mode;
    std::string message;
  };
  const Case cases[] = {
      {"no DOSBox", nullptr, "", 0, kNeedDosBox},
      {"no Wine", "", WindowsHeader(), 0644, kNeedWine},
      {"no execute bit", "", "#!/bin/sh\n", 0644, "cannot be started: it is not marked executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithDosBox(false);
    if (c.program) {
      for (const char* program : {"DUKE3D.EXE", "SETUP.EXE", "BUILD.EXE"})
        WriteFile(game + program, c.bytes, c.mode);
    }
    const std::vector<std::string> game_before = Contents(game);
    const std::vector<std::string> maps_before = Contents(maps);
    EXPECT_NE(ErrorOf([&] { launcher->SetupButtClick(); }).find(c.message), std::string::npos);
    EXPECT_FALSE(State().CommitHidden);
    EXPECT_NE(ErrorOf([&] { launcher->BuildButtClick(); }).find(c.message), std::string::npos);
    EXPECT_EQ(State().BuildMap, "");
    EXPECT_NE(ErrorOf([&] { launcher->StartButtClick(); }).find(c.message), std::string::npos);
    // Nothing renamed, copied or rewritten.
    EXPECT_EQ(Contents(game), game_before);
    EXPECT_EQ(Contents(maps), maps_before);
    EXPECT_TRUE(ListNames(root + "/scratch").empty());
  }
}

TEST_F(CommandStart, LaunchWhileSetupKeepsCommitRenamedChecksTheProgramItWillBe) {
  StartUp();
  WriteFile(game + "SETUP.EXE", "#!/bin/sh\n", 0755);
  launcher->SetupButtClick();
  ASSERT_TRUE(State().CommitHidden);
  ASSERT_FALSE(Exists(game + "COMMIT.EXE"));
  view->UserClickNumPlayer(1);
  WithDosBox(false);
  const std::vector<std::string> before = Contents(game);
  EXPECT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), kNeedDosBox);
  EXPECT_TRUE(State().CommitHidden);
  EXPECT_EQ(Contents(game), before);
  // With DOSBox the preview shows COMMIT.EXE under its name, as the click then starts it.
  WithDosBox(true);
  EXPECT_NE(launcher->CommandPreview(Command::kLaunch).find("\nC:\\COMMIT.EXE -MAP D:\\A.MAP\n"),
            std::string::npos);
  EXPECT_EQ(Contents(game), before);
  ExpectPreviewIsWhatTheClickStarts(Command::kLaunch, [&] { launcher->StartButtClick(); });
  EXPECT_FALSE(State().CommitHidden);
}

TEST_F(CommandStart, BuildsPreviewNamesTheCopyItsClickMakes) {
  StartUp();
  List().UserSelect(1);  // "My Map.MAP": the editor gets it through an alias
  ASSERT_EQ(ExtractFileName(List().FileName()), "My Map.MAP");
  const std::string preview = launcher->CommandPreview(Command::kBuild);
  EXPECT_NE(preview.find("C:\\BUILD.EXE D:\\MYMAP.MAP\n"), std::string::npos) << preview;
  EXPECT_FALSE(Exists(game + "My Map.MAP"));
  ExpectPreviewIsWhatTheClickStarts(Command::kBuild, [&] { launcher->BuildButtClick(); });
  EXPECT_EQ(ReadFile(game + "My Map.MAP"), kMyMap);
  // The same map again starts nothing, and the preview says so.
  EXPECT_EQ(launcher->CommandPreview(Command::kBuild),
            "Nothing is started: the map My Map.MAP is out for editing already.\n");
}

TEST_F(CommandStart, PreviewsSayWhyAClickWouldStartNothing) {
  StartUp();
  WithDosBox(false);
  EXPECT_EQ(launcher->CommandPreview(Command::kLaunch),
            std::string("Nothing can be started: ") + kNeedDosBox + ".\n");
  WithDosBox(true);
  State().Duke3DDir = root + "/gone/";
  EXPECT_EQ(launcher->CommandPreview(Command::kSetup),
            "Nothing is started: the game directory " + root + "/gone/ does not exist.\n");
  State().Duke3DDir = game;
  ::unlink((game + "COMMIT.EXE").c_str());
  EXPECT_EQ(launcher->CommandPreview(Command::kSetup),
            "Nothing is started: there is no COMMIT.EXE to hide from the setup program.\n");
  EXPECT_FALSE(Exists(root + "/record"));
}

// Launch and Build refuse a map the DOS game cannot load before their first step, in the
// words the preview (and so --print-command) gives.
TEST_F(CommandStart, AMapTheDosGameCannotLoadStopsLaunchAndBuildBeforeTheirFirstStep) {
  StartUp();
  TestMap v9 = TwoRooms();
  v9.version = 9;
  TestMap damaged = TwoRooms();
  damaged.walls[2].nextsector = 5;
  const struct {
    const char* name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"newer version", v9.Bytes(), "This map is version 9; the DOS game reads version 7 maps."},
      {"damaged", damaged.Bytes(),
       "This map is damaged: wall 2's next sector (5) is not one of the 2 sectors."},
      {"another game's", "BLM\x1a" + std::string(40, 'q'),
       "This is an encrypted map of another BUILD game; the DOS game cannot read it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(maps + "A.MAP", c.bytes);
    // Setup takes no map and is not held up.
    EXPECT_EQ(launcher->CommandPreview(Command::kLaunch),
              "Nothing is started: " + c.refusal + "\n");
    EXPECT_EQ(launcher->CommandPreview(Command::kBuild), "Nothing is started: " + c.refusal + "\n");
    const std::vector<std::string> game_before = Contents(game);
    const std::vector<std::string> maps_before = Contents(maps);
    EXPECT_EQ(ErrorOf([&] { launcher->BuildButtClick(); }), c.refusal);
    EXPECT_EQ(State().BuildMap, "");
    view->UserClickNumPlayer(1);
    EXPECT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), c.refusal);
    view->UserClickNumPlayer(0);
    EXPECT_EQ(Contents(game), game_before);
    EXPECT_EQ(Contents(maps), maps_before);
    EXPECT_FALSE(Exists(root + "/record"));
  }
  // Without "User Map" the game gets no map, and nothing is refused.
  if (view->UserMapChecked()) view->UserClickUserMap();
  EXPECT_EQ(launcher->CommandPreview(Command::kLaunch).rfind("Nothing", 0), std::string::npos);
}

// Which game refuses what: the DOS game everything it cannot load; a port (native or Windows)
// only another game's map; nothing is decided for a missing or unknown program or an unreadable
// map (the command's own steps report those).
TEST_F(CommandStart, GameMapRefusalFollowsTheKindOfGame) {
  TestMap v8 = TwoRooms();
  v8.version = 8;
  const std::string v8_refusal = "This map is version 8; the DOS game reads version 7 maps.";
  const std::string other = "BLM\x1a....";
  const std::string other_refusal =
      "This is an encrypted map of another BUILD game; the DOS game cannot read it.";
  const struct {
    const char* name;
    std::string program;  // "" for none
    mode_t mode;
    std::string map;
    std::string refusal;
  } cases[] = {
      {"DOS, v7", DosHeader(), 0644, kMapA, ""},
      {"DOS, v8", DosHeader(), 0644, v8.Bytes(), v8_refusal},
      {"DOS, damaged", DosHeader(), 0644, "map",
       "This map is damaged: the file has 3 bytes, too few for a map's header."},
      {"DOS, other game", DosHeader(), 0644, other, other_refusal},
      {"native, v8", "#!/bin/sh\n", 0755, v8.Bytes(), ""},
      {"native, damaged", "#!/bin/sh\n", 0755, "map", ""},
      {"native, other game", "#!/bin/sh\n", 0755, other, other_refusal},
      {"Windows, v8", WindowsHeader(), 0644, v8.Bytes(), ""},
      {"missing program", "", 0, v8.Bytes(), ""},
      {"unknown program", "program", 0644, v8.Bytes(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((game + "DUKE3D.EXE").c_str());
    if (!c.program.empty()) WriteFile(game + "DUKE3D.EXE", c.program, c.mode);
    WriteFile(maps + "T.MAP", c.map);
    EXPECT_EQ(GameMapRefusal(game, maps + "T.MAP"), c.refusal);
  }
  WriteFile(game + "DUKE3D.EXE", DosHeader());
  EXPECT_EQ(GameMapRefusal(game, maps + "NONE.MAP"), "");
}

// A network game: --print-command reads the choice the window reads (the network file beside
// the settings file) and plans through the same function as Launch, so what it prints holds
// the network lines and is exactly what the click starts.
TEST_F(CommandStart, PrintedLaunchOfANetworkGameIsWhatTheClickStarts) {
  WriteFile(game + "COMMIT.DAT", "[Commit]\r\nNUMPLAYERS = 2\r\nCOMMTYPE = 3\r\n");
  WriteFile(NetworkFilePath(settings), "HOST\r\n\r\n4000\r\n");
  StartUp("2");
  launcher->SetNetwork(ReadNetworkChoice(NetworkFilePath(settings)));
  std::ostringstream out, err;
  ASSERT_EQ(PrintCommand("launch", settings, StartEnvironmentOfProcess(), out, err), 0)
      << err.str();
  EXPECT_NE(out.str().find("\nipxnet startserver 4000\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\nC:\\COMMIT.EXE -MAP D:\\A.MAP\n"), std::string::npos);
  EXPECT_EQ(out.str(), launcher->CommandPreview(Command::kLaunch));
  ExpectPreviewIsWhatTheClickStarts(Command::kLaunch, [&] { launcher->StartButtClick(); });
}

// The buttons' tooltip, --print-command and the click plan through the same function: for the
// same inputs (the settings file, the network file, the first map selected) the tooltip and
// --print-command give the same command, and it is what the click hands its starter.
TEST_F(CommandStart, TooltipPrintedCommandAndClickShowOnePlan) {
  const std::string native = "#!/bin/sh\nexit 0\n";
  const struct {
    const char* name;
    bool dos;
    bool with_map;
    DosNetworkMode mode;
  } cases[] = {
      {"DOS, map, host", true, true, DosNetworkMode::kHost},
      {"DOS, map, join", true, true, DosNetworkMode::kJoin},
      {"DOS, no map, join", true, false, DosNetworkMode::kJoin},
      {"DOS, no map, this computer", true, false, DosNetworkMode::kLocal},
      {"native, map, host", false, true, DosNetworkMode::kHost},
      {"native, no map, join", false, false, DosNetworkMode::kJoin},
  };
  // A serial link: the network lines without a tunnel to ask or a map exchange to run.
  WriteFile(game + "COMMIT.DAT", "[Commit]\r\nNUMPLAYERS = 2\r\nCOMMTYPE = 1\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(game + "COMMIT.EXE", c.dos ? DosHeader() : native, c.dos ? 0644 : 0755);
    for (const char* map : {"A.MAP", "My Map.MAP"}) {
      if (c.with_map)
        WriteFile(maps + map, kMapA);
      else
        ::unlink((maps + map).c_str());
    }
    DosNetworkChoice choice;
    choice.mode = c.mode;
    choice.address = "127.0.0.1";
    choice.port = FreePort(SOCK_STREAM);
    WriteFile(NetworkFilePath(settings), NetworkFileBytes(choice));
    StartUp("2");
    launcher->SetNetwork(ReadNetworkChoice(NetworkFilePath(settings)));
    launcher->UseStarter(starter);
    std::ostringstream out, err;
    ASSERT_EQ(PrintCommand("launch", settings, StartEnvironmentOfProcess(), out, err), 0)
        << err.str();
    const std::string tooltip = launcher->CommandPreview(Command::kLaunch);
    EXPECT_EQ(out.str(), tooltip);
    EXPECT_EQ(tooltip.find("-MAP") != std::string::npos, c.with_map) << tooltip;
    starter.calls.clear();
    starter.checked.clear();
    launcher->StartButtClick();
    ASSERT_EQ(starter.calls.size(), 1u);
    ASSERT_EQ(starter.checked.size(), 1u);
    EXPECT_EQ(starter.calls[0].plan, starter.checked[0]);
    EXPECT_EQ(starter.calls[0].described, tooltip);
    launcher->EndRuns();
    launcher.reset();
    view.reset();
  }
}

// --print-command names a map so that a terminal acts on none of its bytes and a shell reads
// the printed word back as the map's very path (a native game gets the path as it is).
TEST(PrintCommandNames, AMapsNameReadsBackAndShowsNoControl) {
  const std::string names[] = {
      "\x1b]0;owned\x07.map", "\x1b[2J\x1b[H.map", "line\nbreak.map", "tab\there.map",
      "it's \x1b.map",        "\xff\xfe.map",      "c1 \xc2\x9b.map", "plain name.map",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(ShellQuote(name));
    TempDir root;
    const std::string game = root / "game/";
    const std::string maps = root / "maps/";
    MakeDir(game);
    MakeDir(maps);
    WriteFile(game + "DUKE3D.EXE", "#!/bin/sh\nexit 0\n", 0755);
    WriteFile(maps + name, TwoRooms().Bytes());
    const std::string settings = root / "FNRX32.INI";
    WriteFile(settings, game + "\r\n" + maps + "\r\nDUKE\r\n1\r\n");
    std::ostringstream out, err;
    ASSERT_EQ(PrintCommand("launch", settings, StartEnvironmentOfProcess(), out, err), 0)
        << err.str();
    const std::string text = out.str();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << "raw byte " << int(c) << ": " << text;
      if (c == 0xc2 && i + 1 < text.size()) {
        EXPECT_FALSE(static_cast<unsigned char>(text[i + 1]) < 0xa0) << text;
      }
    }
    const std::string marker = " -MAP ";
    const std::size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t end = text.find('\n', at);
    const std::string word = text.substr(at + marker.size(), end - at - marker.size());
    EXPECT_EQ(ShellReadsBack(word), maps + name) << word;
  }
}

}  // namespace
}  // namespace fnrx::test
