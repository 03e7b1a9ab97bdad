// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file beside the executable: reading, writing, and the error display's text.
#include "launcher/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "launcher/ErrorText.h"
#include "os/IOError.h"

namespace fnrx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kHelp =
    "\r\n"
    "1. Directory of Duke3D.exe (ending with \"/\"!)\r\n"
    "2. Map file directory (ending with \"/\"!)\r\n"
    "3. Name of Player (in capitals!)\r\n"
    "4. Number of players (1-8)\r\n";

struct ReadCase {
  const char* name;
  std::string bytes;
  std::string duke, maps, player;
  int num_players;
  const char* error;  // nullptr: no error
};

TEST(SettingsRead, ValuesAndErrorsFromTheFile) {
  const ReadCase cases[] = {
      {"normal", "/g/\r\n/m/\r\nDUKE\r\n3\r\n" + kHelp, "/g/", "/m/", "DUKE", 3, nullptr},
      {"258 keeps its low 8 bits", "a\r\nb\r\nc\r\n258\r\n", "a", "b", "c", 2, nullptr},
      {"hex", "a\r\nb\r\nc\r\n$A\r\n", "a", "b", "c", 10, nullptr},
      {"hex minus one", "a\r\nb\r\nc\r\n$FFFFFFFF\r\n", "a", "b", "c", 255, nullptr},
      {"bad token keeps unsigned digits", "a\r\nb\r\nc\r\n-5x\r\n", "a", "b", "c", 5,
       "Invalid numeric input"},
      {"empty fourth line reads the help line's 1.", "a\r\nb\r\nc\r\n\r\n" + kHelp, "a", "b", "c",
       1, "Invalid numeric input"},
      {"three lines", "a\r\nb\r\nc\r\n", "a", "b", "c", 0, nullptr},
      {"blank lines 4 to 9", "a\r\nb\r\nc\r\n\r\n \r\n\t\r\n\r\n\r\n\r\n", "a", "b", "c", 0,
       nullptr},
      {"twelve letter alias", "a\r\nb\r\nABCDEFGHIJKL\r\n4\r\n", "a", "b", "ABCDEFGHIJ", 4,
       nullptr},
      {"ctrl-z ends the file",
       "a\r\nb\x1A"
       "c\r\n5\r\n",
       "a", "b", "", 0, nullptr},
      {"lone lf stays in the line", "/g\n/x/\r\nm\r\nP\r\n1", "/g\n/x/", "m", "P", 1, nullptr},
      {"directories taken unchanged", "/g\r\n/m\r\nlower\r\n2", "/g", "/m", "lower", 2, nullptr},
      {"empty file", "", "", "", "", 0, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "FNRX32.INI", c.bytes);
    LauncherState s;
    std::string error;
    try {
      ReadSettings(s, dir / "FNRX32.INI");
    } catch (const EInOutError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error ? c.error : "") << c.name;
    EXPECT_EQ(s.Duke3DDir, c.duke) << c.name;
    EXPECT_EQ(s.MapsDir, c.maps) << c.name;
    EXPECT_EQ(s.PlayerName, c.player) << c.name;
    EXPECT_EQ(s.NumPlayers, c.num_players) << c.name;
  }
}

TEST(SettingsRead, MissingFileLeavesTheStateEmpty) {
  TempDir dir;
  LauncherState s;
  try {
    ReadSettings(s, dir / "FNRX32.INI");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
  EXPECT_EQ(s.Duke3DDir, "");
  EXPECT_EQ(s.NumPlayers, 0);
}

TEST(SettingsRead, FileNamedInAnotherCaseIsFound) {
  TempDir dir;
  WriteFile(dir / "fnrx32.ini", "/g/\r\n/m/\r\nX\r\n2\r\n");
  LauncherState s;
  ReadSettings(s, dir / "FNRX32.INI");
  EXPECT_EQ(s.NumPlayers, 2);
}

TEST(SettingsWrite, ExactBytesOfTheNineLines) {
  TempDir dir;
  LauncherState s;
  s.Duke3DDir = "/games/duke3d/";
  s.MapsDir = "/home/p/maps/";
  s.PlayerName = "DUKE";
  s.NumPlayers = 8;
  WriteFile(dir / "FNRX32.INI",
            "old content that is much longer than the new one\r\n\r\n\r\n"
            "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nmore");
  WriteSettings(s, dir / "FNRX32.INI");
  EXPECT_EQ(ReadFile(dir / "FNRX32.INI"),
            "/games/duke3d/\r\n/home/p/maps/\r\nDUKE\r\n8\r\n" + kHelp);
}

TEST(SettingsWrite, EmptyStateGivesThreeEmptyLinesAndZero) {
  TempDir dir;
  WriteSettings(LauncherState{}, dir / "FNRX32.INI");
  EXPECT_EQ(ReadFile(dir / "FNRX32.INI"), "\r\n\r\n\r\n0\r\n" + kHelp);
}

TEST(SettingsWrite, RoundTripGivesBackTheState) {
  TempDir dir;
  LauncherState s;
  s.Duke3DDir = "/with blank/and \"quote\"/";
  s.MapsDir = "relative/maps";
  s.PlayerName = "mixedCase!";
  for (int n : {0, 1, 7, 8, 200, 255}) {
    s.NumPlayers = static_cast<uint8_t>(n);
    WriteSettings(s, dir / "FNRX32.INI");
    LauncherState r;
    ReadSettings(r, dir / "FNRX32.INI");
    EXPECT_EQ(r.Duke3DDir, s.Duke3DDir);
    EXPECT_EQ(r.MapsDir, s.MapsDir);
    EXPECT_EQ(r.PlayerName, s.PlayerName);
    EXPECT_EQ(r.NumPlayers, s.NumPlayers);
  }
}

TEST(SettingsWrite, ALinkedSettingsFileIsWrittenThroughAndStaysALink) {
  TempDir dir;
  test::MakeDir(dir / "dotfiles");
  WriteFile(dir / "dotfiles/fnrx32.ini", "old", 0600);
  ASSERT_EQ(symlink("dotfiles/fnrx32.ini", (dir / "FNRX32.INI").c_str()), 0);
  WriteSettings(LauncherState{}, dir / "FNRX32.INI");
  EXPECT_EQ(ReadFile(dir / "dotfiles/fnrx32.ini"), "\r\n\r\n\r\n0\r\n" + kHelp);
  struct stat st;
  ASSERT_EQ(lstat((dir / "FNRX32.INI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat((dir / "dotfiles/fnrx32.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::ListNames(dir / "dotfiles"), std::vector<std::string>{"fnrx32.ini"});
}

TEST(SettingsWrite, ReadOnlyFileIsRefusedAndKept) {
  TempDir dir;
  WriteFile(dir / "FNRX32.INI", "keep", 0444);
  try {
    WriteSettings(LauncherState{}, dir / "FNRX32.INI");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_EQ(ReadFile(dir / "FNRX32.INI"), "keep");
}

TEST(SettingsFile, LivesBesideTheExecutable) {
  const std::string path = SettingsFilePath();
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "FNRX32.INI");
  EXPECT_NE(path.find("/tests/"), std::string::npos);  // the test program's own folder
}

TEST(ErrorDisplay, FullStopAppendedAfterLettersAndDigits) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"File not found", "File not found."},
      {"I/O error 112", "I/O error 112."},
      {"Done.", "Done."},
      {"Huh!", "Huh!"},
      {"(see above)", "(see above)"},
      {"path/", "path/."},  // '/' sorts after '.'
      {"a,", "a,"},         // ',' sorts before '.'
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorDisplayText(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace fnrx
