// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapInfoCommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "MapWriter.h"
#include "TestSupport.h"

namespace fnrx {
namespace {

// Runs the map-info command in-process on maps written to a temporary directory, then checks its
// exit status and both output streams. The tests pin three statuses: 0 when the DOS game loads
// every file named, 1 when at least one is refused, damaged or missing, and 2 for a call without
// files. Reports on bad files belong to the standard output, so the error stream is reserved for
// the usage line. The wording is compared literally, which makes a changed message or JSON key
// order fail here.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The arguments are those that follow --map-info on the command line, so neither the program name
// nor that option is passed.
Outcome MapInfo(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = MapInfoCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(MapInfoCommand, ExitStatusFollowsWhetherTheDosGameLoadsEveryFile) {
  test::TempDir dir;
  test::TestMap v9 = test::TwoRooms();
  // Same rooms as GOOD.MAP with another version number, so the version alone must turn the status
  // to 1.
  v9.version = 9;
  test::WriteFile(dir / "GOOD.MAP", test::TwoRooms().Bytes());
  test::WriteFile(dir / "NEW.MAP", v9.Bytes());
  test::WriteFile(dir / "BAD.MAP", "not a map");
  const struct {
    std::vector<std::string> files;
    int status;
  } cases[] = {
      {{"GOOD.MAP"}, 0}, {{"GOOD.MAP", "GOOD.MAP"}, 0},
      {{"NEW.MAP"}, 1},  {{"GOOD.MAP", "BAD.MAP"}, 1},
      {{"NONE.MAP"}, 1},
  };
  for (const auto& c : cases) {
    // The status must not depend on the output format, so each case runs as text and as JSON.
    for (const bool json : {false, true}) {
      std::vector<std::string> args;
      if (json) args.push_back("--json");
      for (const std::string& f : c.files) args.push_back(dir / f);
      SCOPED_TRACE(args.back());
      const Outcome run = MapInfo(args);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(MapInfoCommand, JsonNamesEveryFileWithItsReason) {
  test::TempDir dir;
  test::WriteFile(dir / "GOOD.MAP", test::TwoRooms().Bytes());
  // The explicit length keeps the zero bytes; built from the bare literal, the string would stop
  // after one byte. The four bytes are a little-endian 7, so the version is known although the
  // header is cut at 4 of 20 bytes.
  test::WriteFile(dir / "BAD.MAP", std::string("\x07\0\0\0", 4));
  const Outcome run = MapInfo({"--json", dir / "GOOD.MAP", dir / "BAD.MAP", dir / "NONE.MAP"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\"file\": \"" + dir / "GOOD.MAP" +
                         "\", \"kind\": \"map\", \"version\": "
                         "7, \"dos_game_loads\": true"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"file\": \"" + dir / "BAD.MAP" +
                         "\", \"kind\": \"damaged\", "
                         "\"version\": 7, \"dos_game_loads\": false, \"reason\": \"This map is "
                         "damaged: the file ends inside the map's header (it has 4 of 20 "
                         "bytes).\""),
            std::string::npos)
      << run.out;
  // With no bytes read there is no version to tell, hence null. The closing brace in the expected
  // text also pins "problem" as the last key.
  EXPECT_NE(run.out.find("\"file\": \"" + dir / "NONE.MAP" +
                         "\", \"kind\": \"unreadable\", "
                         "\"version\": null, \"dos_game_loads\": false, \"reason\": \"The map "
                         "cannot be read: File not found.\", \"problem\": \"File not found\"}"),
            std::string::npos)
      << run.out;
}

// A version 8 map with sprites outside every sector (as map editors leave them) is told as a
// map: its facts, its strays by number, and the version as the reason the DOS game refuses it.
TEST(MapInfoCommand, AMapWithStraySpritesHasItsFacts) {
  test::TempDir dir;
  test::TestMap m = test::TwoRooms();
  m.version = 8;
  m.Sprite(1405, 0);
  // These have the same picture and tag as sprite 0, which is a Dukematch start. The report must
  // still say 1 Dukematch, not 10, while the total of 10 sprites includes the strays.
  for (int i = 0; i < 9; ++i) m.Sprite(1405, 0, 0, 100, 100, 0, 4095);
  test::WriteFile(dir / "ROCH.MAP", m.Bytes());
  const Outcome text = MapInfo({dir / "ROCH.MAP"});
  EXPECT_EQ(text.status, 1);
  // A search limited to position 0 is a prefix test, so later lines of the report are left open.
  EXPECT_EQ(text.out.rfind(dir / "ROCH.MAP" +
                               "\n  Version 8; the DOS game cannot load it. This map is version "
                               "8; the DOS game reads version 7 maps.\n  2 sectors, 8 walls, 10 "
                               "sprites\n  Outside every sector (left out below, as the engines "
                               "leave them out): 9 sprites, numbers 1, 2, 3, 4, 5, 6, 7, 8, 9\n"
                               "  Starts: single-player at (512, 512), 1 Dukematch, 0 co-op\n",
                           0),
            0u)
      << text.out;
  const Outcome json = MapInfo({"--json", dir / "ROCH.MAP"});
  EXPECT_NE(json.out.find("\"kind\": \"map\", \"version\": 8"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"stray_sprites\": 9, \"stray_sprite_numbers\": [1, 2, 3, 4, 5, 6, 7, "
                          "8, 9]"),
            std::string::npos)
      << json.out;
}

TEST(MapInfoCommand, TextForEachFileAndUsage) {
  test::TempDir dir;
  test::WriteFile(dir / "A.MAP", test::TwoRooms().Bytes());
  const Outcome two = MapInfo({dir / "A.MAP", dir / "A.MAP"});
  EXPECT_EQ(two.status, 0);
  const std::string one = MapInfo({dir / "A.MAP"}).out;
  EXPECT_EQ(one.rfind(dir / "A.MAP" + "\n  Version 7; the DOS game loads it.\n", 0), 0u) << one;
  // A file named twice is reported twice, and the extra newline stands only between reports.
  EXPECT_EQ(two.out, one + "\n" + one);
  // "--" lets a file named like an option through.
  test::WriteFile(dir / "--json", test::TwoRooms().Bytes());
  test::CurrentDirGuard cwd;
  // Only a bare name makes the argument begin with dashes; with the directory in front it could
  // not be mistaken for an option.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  EXPECT_EQ(MapInfo({"--", "--json"}).out.rfind("--json\n  Version 7", 0), 0u);
  // An option alone still names no file, so it gets the same usage answer as an empty command
  // line.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    const Outcome usage = MapInfo(args);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "usage: fnrx32 --map-info [--json] FILE...\n");
  }
}

// A file name's control bytes never reach the terminal raw: the text names the file so that a
// shell reads it back, and the JSON escapes them.
TEST(MapInfoCommand, ControlBytesInANameAreShownNotActedOn) {
  test::TempDir dir;
  // On a terminal this would set the window title, clear the screen and break the line.
  const std::string name = "\x1b]0;owned\x07\x1b[2J\n.map";
  const std::string path = dir / name;
  test::WriteFile(path, test::TwoRooms().Bytes());
  const Outcome text = MapInfo({path});
  EXPECT_EQ(text.status, 0);
  for (const char c : {'\x1b', '\x07'}) EXPECT_EQ(text.out.find(c), std::string::npos) << text.out;
  // The name itself holds a newline, so the cut is made at the version line rather than at the
  // first line break.
  const std::string first = text.out.substr(0, text.out.find("\n  Version"));
  EXPECT_EQ(test::ShellReadsBack(first), path) << first;
  const Outcome json = MapInfo({"--json", path});
  for (const char c : {'\x1b', '\x07'}) EXPECT_EQ(json.out.find(c), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\\u001b]0;owned\\u0007\\u001b[2J\\u000a.map"), std::string::npos)
      << json.out;
}

}  // namespace
}  // namespace fnrx
