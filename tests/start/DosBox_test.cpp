// SPDX-License-Identifier: GPL-3.0-or-later
#include "start/DosBox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "DosTestSupport.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "TestSupport.h"
#include "os/IOError.h"
#include "os/Paths.h"
#include "start/StartPlan.h"

namespace fnrx {
namespace {

using test::EnvGuard;
using test::Exists;
using test::ListNames;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

using Aliases = std::vector<std::pair<std::string, std::string>>;

TEST(DosNames, PlainNamesAreUpperCase83NamesOfSafeCharacters) {
  const std::pair<const char*, bool> cases[] = {
      {"DUKE3D.EXE", true}, {"E1L1.MAP", true},   {"MAPS", true},
      {"A", true},          {"MY_MAP-2.M", true}, {"12345678.123", true},
      {"e1l1.map", false},  {"E1l1.MAP", false},  {"123456789.MAP", false},
      {"MAP.MAPX", false},  {"MAP.", false},      {".MAP", false},
      {"", false},          {"A.B.C", false},     {"MY MAP.MAP", false},
      {"100%.MAP", false},  {"A>B.MAP", false},   {"A|B", false},
      {"A<B", false},       {"MAP~1.MAP", false}, {"\xC4\xD6.MAP", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(IsPlainDosName(name), plain) << name;
}

TEST(DosNames, AliasesArePlainUniqueAndKeepTheExtension) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    const char* alias;
  };
  const Case cases[] = {
      {"My Long Map.map", {}, "MYLONGMA.MAP"},
      {"e1l1.map", {}, "E1L1.MAP"},
      {"100% >out.map", {}, "100OUT.MAP"},
      {"a<b|c>d.map", {}, "ABCD.MAP"},
      {"%%%.m", {}, "FILE.M"},
      {".hidden", {}, "HIDDEN"},
      {"archive.tar.gz", {}, "ARCHIVET.GZ"},
      {"mymap.mapfile", {}, "MYMAP.MAP"},
      {"noext", {}, "NOEXT"},
      {"\xC3\xA9t\xC3\xA9.map", {}, "T.MAP"},
      {"My Long Map.map", {"MYLONGMA.MAP"}, "MYLONGM2.MAP"},
      {"My Long Map.map", {"MYLONGMA.MAP", "MYLONGM2.MAP"}, "MYLONGM3.MAP"},
      {"x.map", {"X.MAP"}, "X2.MAP"},
      // DOS would open the device, not the file.
      {"aux.map", {}, "AUX2.MAP"},
      {"CON.MAP", {}, "CON2.MAP"},
      {"nul", {}, "NUL2"},
      {"Com1.Map", {}, "COM12.MAP"},
      {"lpt9.map", {}, "LPT92.MAP"},
      {"prn.map", {"PRN2.MAP"}, "PRN3.MAP"},
      {"clock$.map", {}, "CLOCK.MAP"},
      {"x.map",
       {"X.MAP", "X2.MAP", "X3.MAP", "X4.MAP", "X5.MAP", "X6.MAP", "X7.MAP", "X8.MAP", "X9.MAP"},
       "X10.MAP"},
  };
  for (const Case& c : cases) {
    const std::string alias = MakeDosAlias(c.name, c.taken);
    EXPECT_EQ(alias, c.alias) << c.name;
    EXPECT_TRUE(IsPlainDosName(alias)) << alias;
    EXPECT_EQ(c.taken.count(alias), 0u) << alias;
  }
}

TEST(DosNames, AliasesStayPlainWhenManyAreTaken) {
  std::set<std::string> taken;
  for (int i = 0; i < 150; ++i) {
    const std::string alias = MakeDosAlias("Long Map Name.map", taken);
    ASSERT_TRUE(IsPlainDosName(alias)) << alias;
    ASSERT_TRUE(taken.insert(alias).second) << alias;
  }
}

// A game directory and a maps directory with blanks in its name, in a temporary directory.
class DosRunPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDir(game_);
    MakeDir(maps_);
    WriteFile(game_ + "/DUKE3D.EXE", "MZ");
  }
  DosRun Plan(const std::string& params) {
    return PlanDosRun(game_ + "/DUKE3D.EXE", params, game_);
  }

  TempDir tmp_;
  const std::string game_ = tmp_ / "game";
  const std::string maps_ = tmp_ / "my maps";
};

TEST_F(DosRunPlanTest, MapsFilesOutsideCAndNonPlainNamesThroughAliasesOnD) {
  const std::string long_map = maps_ + "/My Long Map.map";
  WriteFile(long_map, "map");
  WriteFile(maps_ + "/E1L1.MAP", "map");
  WriteFile(game_ + "/E1L1.MAP", "map");
  WriteFile(game_ + "/long name.map", "map");
  MakeDir(game_ + "/SUB");
  WriteFile(game_ + "/SUB/E2L1.MAP", "map");
  WriteFile(game_ + "/TWIN.MAP", "map");
  WriteFile(game_ + "/twin.map", "map");
  WriteFile(game_ + "/lower.map", "map");

  struct Case {
    std::string params;
    std::string expected;
    Aliases aliases;
  };
  const Case cases[] = {
      // Launch: "-MAP " and the full path of a map in the maps directory.
      {"-MAP " + long_map, "-MAP D:\\MYLONGMA.MAP", {{"MYLONGMA.MAP", long_map}}},
      {"-MAP " + maps_ + "/E1L1.MAP", "-MAP D:\\E1L1.MAP", {{"E1L1.MAP", maps_ + "/E1L1.MAP"}}},
      // Build: a bare name in the working directory stays as it is when DOS can use it.
      {"E1L1.MAP", "E1L1.MAP", {}},
      {"long name.map", "D:\\LONGNAME.MAP", {{"LONGNAME.MAP", game_ + "/long name.map"}}},
      {"lower.map", "D:\\LOWER.MAP", {{"LOWER.MAP", game_ + "/lower.map"}}},
      // A plain name beside a twin that differs only in case: DOSBox would pick one of them.
      {"TWIN.MAP", "D:\\TWIN.MAP", {{"TWIN.MAP", game_ + "/TWIN.MAP"}}},
      {game_ + "/SUB/E2L1.MAP", "C:\\SUB\\E2L1.MAP", {}},
      {"SUB/E2L1.MAP", "SUB\\E2L1.MAP", {}},
      // Names are found without regard to case.
      {"e1l1.map", "E1L1.MAP", {}},
      // Words that name no file pass unchanged, with their blanks; trailing blanks go.
      {"-nosound  -x 100% ", "-nosound  -x 100%", {}},
      {"  -MAP ", "  -MAP", {}},
      {"", "", {}},
      {"-MAP " + game_ + "/DUKE3D.EXE -x", "-MAP C:\\DUKE3D.EXE -x", {}},
      // The same file twice gets one alias.
      {long_map + " " + long_map,
       "D:\\MYLONGMA.MAP D:\\MYLONGMA.MAP",
       {{"MYLONGMA.MAP", long_map}}},
  };
  for (const Case& c : cases) {
    const DosRun run = Plan(c.params);
    EXPECT_EQ(run.program, "C:\\DUKE3D.EXE") << c.params;
    EXPECT_EQ(run.params, c.expected) << c.params;
    EXPECT_EQ(run.aliases, c.aliases) << c.params;
  }
}

// A map named like a DOS device (any case, any extension) reaches the game under an alias
// that DOS opens as a file; the player's file itself is only linked to.
TEST_F(DosRunPlanTest, AMapNamedLikeADosDeviceGetsANameDosOpensAsAFile) {
  struct Case {
    std::string file;  // in the maps folder, or bare in the game folder
    bool in_game;
    std::string expected;
    std::string alias;
  };
  const Case cases[] = {
      {"aux.map", false, "-MAP D:\\AUX2.MAP", "AUX2.MAP"},
      {"CON.MAP", false, "-MAP D:\\CON2.MAP", "CON2.MAP"},
      {"Nul.Map", false, "-MAP D:\\NUL2.MAP", "NUL2.MAP"},
      {"COM1.MAP", false, "-MAP D:\\COM12.MAP", "COM12.MAP"},
      {"LPT1.MAP", true, "-MAP D:\\LPT12.MAP", "LPT12.MAP"},
      {"PRN.MAP", true, "-MAP D:\\PRN2.MAP", "PRN2.MAP"},
      {"CON", true, "-MAP D:\\CON2", "CON2"},
  };
  for (const Case& c : cases) {
    const std::string host = (c.in_game ? game_ : maps_) + "/" + c.file;
    WriteFile(host, "map");
    const DosRun run = Plan("-MAP " + (c.in_game ? c.file : host));
    EXPECT_EQ(run.params, c.expected) << c.file;
    EXPECT_EQ(run.aliases, (Aliases{{c.alias, host}})) << c.file;
    ASSERT_EQ(::unlink(host.c_str()), 0);
  }
  // A folder named like a device below C: is not named directly either.
  MakeDir(game_ + "/AUX");
  WriteFile(game_ + "/AUX/E1L1.MAP", "map");
  const DosRun run = Plan("-MAP AUX/E1L1.MAP");
  EXPECT_EQ(run.params, "-MAP D:\\E1L1.MAP");
}

TEST_F(DosRunPlanTest, TakesTheLongestRunOfWordsThatNamesAFile) {
  WriteFile(maps_ + "/my", "short");
  WriteFile(maps_ + "/my map.map", "long");
  WriteFile(maps_ + "/my map.map -x", "longer still");  // would swallow the option
  const DosRun run = Plan("-MAP " + maps_ + "/my map.map -y");
  EXPECT_EQ(run.params, "-MAP D:\\MYMAP.MAP -y");
  EXPECT_EQ(run.aliases, (Aliases{{"MYMAP.MAP", maps_ + "/my map.map"}}));
  const DosRun longer = Plan("-MAP " + maps_ + "/my map.map -x");
  EXPECT_EQ(longer.params, "-MAP D:\\MYMAP.MAP");
  EXPECT_EQ(longer.aliases, (Aliases{{"MYMAP.MAP", maps_ + "/my map.map -x"}}));
}

// The runs found through folders' names read once are those that trying every run of words
// against the file system finds, longest first, in every odd spelling of names and folders.
TEST_F(DosRunPlanTest, RunsOfWordsAreFoundAsTryingEachAgainstTheFileSystemFinds) {
  const std::string long_name = std::string(251, 'n') + ".MAP";  // 255 bytes, the most
  MakeDir(game_ + "/SUB");
  MakeDir(game_ + "/dir name");
  MakeDir(game_ + "/FOLDER.MAP");
  MakeDir(game_ + "/locked");
  for (const std::string& f : std::vector<std::string>{
           "My Map.MAP", "a", "a b", "E1L1.MAP", "TWIN.MAP", "twin.map", ".hidden map",
           "tab\tname.map", "SUB/x y.map", "dir name/in it.map", "locked/inside.map", long_name})
    WriteFile(game_ + "/" + f, "m");
  WriteFile(maps_ + "/W0 w1 W2.map", "m");
  ASSERT_EQ(symlink("My Map.MAP", (game_ + "/LINK.MAP").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", (game_ + "/dangling.map").c_str()), 0);
  ASSERT_EQ(chmod((game_ + "/locked").c_str(), 0311), 0);  // not readable (unless by root)
  // Runs longer than a host path, of names that a separator keeps short; runs of many words.
  std::string longest = "-x", many = "-x";
  for (int i = 0; i < 17; ++i) longest += " SUB/" + std::string(240, 'q');
  longest += " My Map.MAP";
  for (int i = 0; i < 40; ++i) many += " My Map.MAP";
  const std::vector<std::string> will_exist = {game_ + "/New Map.MAP", maps_ + "/later/x.map"};
  const std::string params[] = {
      "My Map.MAP",
      "  my map.map  -x ",
      "-MAP " + maps_ + "/w0 w1 w2.MAP -y",
      "-MAP " + maps_ + "/W0 w1 W2.map/ z",
      "a b c",
      "a  b",
      "a\tb",
      "tab\tname.map",
      "SUB/x y.map",
      "sub/X Y.MAP",
      "./SUB/../My Map.MAP more",
      "SUB/./x y.map/..",
      "My Map.MAP/x/.. -y",
      "my map.map/.",
      "../game/E1L1.MAP -x",
      "dir name/in it.map",
      "dir name/",
      "SUB/ x",
      ". .. SUB/.. /",
      "E1L1.MAP/x y",
      game_ + "/twin.map " + game_ + "/TWIN.MAP",
      "LINK.MAP dangling.map FOLDER.MAP .hidden map",
      "locked/inside.map",
      "-MAP " + long_name + " x",
      "-MAP n" + long_name + " " + game_ + "/a b",
      std::string("My\0Map.MAP My Map.MAP", 21),
      "New Map.MAP new map.map " + maps_ + "/later/x.map",
      longest,
      many,
  };
  const std::string roots[] = {game_, game_ + "/", tmp_ / "x/../game", tmp_ / "game/."};
  for (const std::string& root : roots) {
    NameIndex index, reference;
    for (const std::string& p : params) {
      SCOPED_TRACE("root " + root + ", params " + p.substr(0, 200));
      FileRuns runs(p, root, will_exist, index);
      const auto& words = runs.Words();
      for (std::size_t first = 0; first < words.size(); ++first) {
        // Every run from the longest down, each made into its path and looked up on its own.
        std::size_t want = words.size();
        std::string want_file;
        for (std::size_t last = words.size(); last-- > first;) {
          want_file =
              FileNamedBy(p.substr(words[first].first, words[last].second - words[first].first),
                          root, will_exist);
          if (!want_file.empty()) {
            want = last;
            break;
          }
        }
        std::string file;
        EXPECT_EQ(runs.LongestFrom(first, &file), want) << "from word " << first;
        EXPECT_EQ(file, want_file) << "from word " << first;
      }
    }
  }
  ASSERT_EQ(chmod((game_ + "/locked").c_str(), 0755), 0);
}

TEST_F(DosRunPlanTest, PercentAndRedirectionInAHostPathNeverReachDos) {
  const std::string odd_dir = tmp_ / "100% >out |pipe <in";
  MakeDir(odd_dir);
  const std::string map = odd_dir + "/50% >x.map";
  WriteFile(map, "map");
  const DosRun run = Plan("-MAP " + map);
  EXPECT_EQ(run.params, "-MAP D:\\50X.MAP");
  EXPECT_EQ(run.aliases, (Aliases{{"50X.MAP", map}}));
}

TEST_F(DosRunPlanTest, RefusesWhatDosWouldReadAsRedirectionOrAsALineBreak) {
  const std::string cases[] = {"-x >out", "a|b",  "<in",   "-MAP /no/such >x",
                               "a\nb",    "a\rb", "a\x1a", std::string("a\0b", 3)};
  for (const std::string& params : cases) {
    try {
      Plan(params);
      ADD_FAILURE() << "no error for " << params;
    } catch (const ELauncherError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot hold"), std::string::npos) << e.what();
    }
  }
}

TEST_F(DosRunPlanTest, RefusesACommandTailLongerThanDosTakes) {
  // The tail is the parameters and the blank before them: 125 characters fit, 126 do not.
  EXPECT_EQ(Plan(std::string(125, 'x')).params, std::string(125, 'x'));
  try {
    Plan(std::string(126, 'x'));
    ADD_FAILURE() << "no error";
  } catch (const ELauncherError& e) {
    EXPECT_STREQ(e.what(),
                 "The command line is too long for a DOS program: 127 characters, DOS takes at "
                 "most 126");
  }
  // What counts is the tail DOS receives: a long host path becomes a short alias.
  const std::string deep = maps_ + "/" + std::string(100, 'd');
  MakeDir(deep);
  const std::string map = deep + "/" + std::string(60, 'm') + ".map";
  WriteFile(map, "map");
  ASSERT_GT(("-MAP " + map).size(), 150u);
  EXPECT_EQ(Plan("-MAP " + map).params, "-MAP D:\\MMMMMMMM.MAP");
}

TEST_F(DosRunPlanTest, ProgramsDosCannotNameDirectlyRunThroughAnAlias) {
  WriteFile(game_ + "/setup.exe", "MZ");
  WriteFile(maps_ + "/TOOL.EXE", "MZ");
  WriteFile(game_ + "/game", "MZ");
  WriteFile(game_ + "/RUN.COM", "MZ");
  struct Case {
    std::string program;
    std::string dos;
  };
  const Case cases[] = {
      {game_ + "/DUKE3D.EXE", "C:\\DUKE3D.EXE"}, {game_ + "/RUN.COM", "C:\\RUN.COM"},
      {game_ + "/setup.exe", "D:\\SETUP.EXE"},   {maps_ + "/TOOL.EXE", "D:\\TOOL.EXE"},
      {game_ + "/game", "D:\\GAME.EXE"},
  };
  for (const Case& c : cases) {
    const DosRun run = PlanDosRun(c.program, "", game_);
    EXPECT_EQ(run.program, c.dos) << c.program;
    if (c.dos[0] == 'D')
      EXPECT_EQ(run.aliases, (Aliases{{c.dos.substr(3), c.program}}));
    else
      EXPECT_TRUE(run.aliases.empty());
  }
  // The program's alias and a map's alias never share a name.
  WriteFile(maps_ + "/setup.exe", "not the program");
  const DosRun both = PlanDosRun(game_ + "/setup.exe", maps_ + "/setup.exe", game_);
  EXPECT_EQ(both.program, "D:\\SETUP.EXE");
  EXPECT_EQ(both.params, "D:\\SETUP2.EXE");
}

TEST(DosBoxConfig, MountsRunsAndEndsWithHostPathsQuotedAndPercentDoubled) {
  DosRun run;
  run.program = "C:\\DUKE3D.EXE";
  run.params = "-MAP D:\\MYMAP.MAP -x 100%";
  run.aliases = {{"MYMAP.MAP", "/maps/my map.map"}};
  EXPECT_EQ(DosBoxConfig("/tmp/a 100%/C", "/tmp/a 100%/D", run),
            "[autoexec]\n"
            "@echo off\n"
            "mount C \"/tmp/a 100%%/C\"\n"
            "mount D \"/tmp/a 100%%/D\"\n"
            "C:\n"
            "cd \\\n"
            "C:\\DUKE3D.EXE -MAP D:\\MYMAP.MAP -x 100%%\n"
            "exit\n");

  run.params.clear();
  run.aliases.clear();
  EXPECT_EQ(DosBoxConfig("/g/C", "/g/D", run),
            "[autoexec]\n@echo off\nmount C \"/g/C\"\nC:\ncd \\\nC:\\DUKE3D.EXE\nexit\n");

  EXPECT_THROW(DosBoxConfig("/tmp/a\"b/C", "/tmp/a\"b/D", run), ELauncherError);
  EXPECT_THROW(DosBoxConfig("/tmp/a\nb/C", "/tmp/a\nb/D", run), ELauncherError);
}

TEST(FindOnPath, FindsTheFirstExecutableFileInAbsoluteEntries) {
  TempDir tmp;
  for (const char* d : {"plain", "dir", "exec", "later", "rel"}) MakeDir(tmp / d);
  WriteFile(tmp / "plain/dosbox", "#!/bin/sh\n", 0644);
  MakeDir(tmp / "dir/dosbox");
  WriteFile(tmp / "exec/dosbox", "#!/bin/sh\n", 0755);
  WriteFile(tmp / "later/dosbox", "#!/bin/sh\n", 0755);
  WriteFile(tmp / "rel/dosbox", "#!/bin/sh\n", 0755);
  test::CurrentDirGuard cwd;
  ASSERT_EQ(::chdir(tmp.Path().c_str()), 0);

  const std::string list = "rel::" + (tmp / "plain") + ":" + (tmp / "dir") + ":" + (tmp / "exec") +
                           "/:" + (tmp / "later");
  EXPECT_EQ(FindOnPath("dosbox", list), tmp / "exec/dosbox");
  EXPECT_EQ(FindOnPath("dosbox", "rel:" + (tmp / "plain")), "");
  EXPECT_EQ(FindOnPath("wine", list), "");
  EXPECT_EQ(FindOnPath("dosbox", ""), "");
}

// A DOS start planned and carried out, as the system's starter does it.
void StartDos(const std::string& program, const std::string& params, const std::string& dir) {
  ExecuteStart(test::TestPlan(program, params, dir), test::TestRun(), kRunWatchSeconds);
}

// Starts with a stand-in "dosbox" on the PATH: a script that records its working directory,
// its arguments, the configuration it was given and the links of the private folder, then
// waits for a go-ahead file (at most ten seconds) before it ends.
class StartDosProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& d : {bin_, game_, maps_, scratch_, home_, tmp_ / "nobin"}) MakeDir(d);
    WriteFile(game_ + "/DUKE3D.EXE", "MZ");
    WriteFile(maps_ + "/My Long Map.map", "map bytes");
    WriteFile(bin_ + "/dosbox",
              "#!/bin/sh\n"
              "rec='" +
                  record_ +
                  "'\n"
                  "folder=$(dirname \"$2\")\n"
                  "{ pwd; for a in \"$@\"; do echo \"ARG $a\"; done; cat \"$2\";\n"
                  "  echo \"C -> $(readlink \"$folder/C\")\";\n"
                  "  for f in \"$folder\"/D/*; do [ -e \"$f\" ] && echo \"${f##*/} -> $(readlink "
                  "\"$f\")\"; done;\n"
                  "} > \"$rec.tmp\"\n"
                  "mv \"$rec.tmp\" \"$rec\"\n"
                  "i=0; while [ ! -e '" +
                  go_ + "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n",
              0755);
    env_.Set("PATH", bin_ + ":/usr/bin:/bin");
    env_.Set("TMPDIR", scratch_);
    env_.Set("HOME", home_);
    env_.Set("XDG_CACHE_HOME", tmp_ / "cache");
  }
  // The private folder of the one start under way; "" unless there is exactly one.
  std::string OnlyPrivateFolder() const {
    const std::vector<std::string> folders = ListNames(scratch_);
    return folders.size() == 1 ? scratch_ + "/" + folders[0] : std::string();
  }
  void TearDown() override {
    WriteFile(go_, "");
    test::AwaitPrivateFoldersGone(scratch_);
    EXPECT_TRUE(test::AwaitWatchedRuns().empty());
  }

  TempDir tmp_;
  const std::string bin_ = tmp_ / "bin";
  const std::string game_ = tmp_ / "game";
  const std::string maps_ = tmp_ / "maps";
  const std::string scratch_ = tmp_ / "scratch";
  const std::string home_ = tmp_ / "home";
  const std::string record_ = tmp_ / "dosbox.rec";
  const std::string go_ = tmp_ / "go";
  EnvGuard env_;
};

TEST_F(StartDosProgramTest, HandsTheRunToDosBoxAndRemovesThePrivateFolderAfterIt) {
  MakeDir(home_ + "/.dosbox");
  const std::string user_conf = home_ + "/.dosbox/dosbox-0.74-3.conf";
  WriteFile(user_conf, "[dos]\nxms=false\n[autoexec]\nmount c /\n");

  StartDos(game_ + "/DUKE3D.EXE", "-MAP " + maps_ + "/My Long Map.map", game_);
  ASSERT_TRUE(WaitFor([&] { return Exists(record_); }));
  const std::string folder = OnlyPrivateFolder();
  ASSERT_FALSE(folder.empty()) << "not exactly one private folder in " << scratch_;
  EXPECT_EQ(ReadFile(record_), game_ +
                                   "\n"
                                   "ARG -conf\n"
                                   "ARG " +
                                   folder +
                                   "/dosbox.conf\n"
                                   "ARG -conf\n"
                                   "ARG " +
                                   user_conf +
                                   "\n"
                                   "[autoexec]\n"
                                   "@echo off\n"
                                   "mount E \"" +
                                   folder + "/E\"\nmount C \"" + folder +
                                   "/C\" >> E:\\REPORT.TXT\n"
                                   "mount D \"" +
                                   folder +
                                   "/D\" >> E:\\REPORT.TXT\n"
                                   "C:\n"
                                   "cd \\\n"
                                   "if not exist C:\\DUKE3D.EXE echo DOS cannot find the program "
                                   "C:\\DUKE3D.EXE >> E:\\REPORT.TXT\n"
                                   "C:\\DUKE3D.EXE -MAP D:\\MYLONGMA.MAP\n"
                                   "exit\n"
                                   "C -> " +
                                   game_ +
                                   "\n"
                                   "MYLONGMA.MAP -> " +
                                   maps_ + "/My Long Map.map\n");

  // The folder stays while DOSBox runs and goes when it has ended, links and all; what the
  // links pointed at stays, and the player's home folder is not touched.
  EXPECT_TRUE(Exists(folder + "/dosbox.conf"));
  WriteFile(go_, "");
  ASSERT_TRUE(WaitFor([&] { return !Exists(folder); }));
  EXPECT_EQ(ReadFile(maps_ + "/My Long Map.map"), "map bytes");
  EXPECT_EQ(ReadFile(game_ + "/DUKE3D.EXE"), "MZ");
  EXPECT_EQ(ListNames(home_), std::vector<std::string>{".dosbox"});
  EXPECT_EQ(ListNames(home_ + "/.dosbox"), std::vector<std::string>{"dosbox-0.74-3.conf"});
  EXPECT_EQ(ReadFile(user_conf), "[dos]\nxms=false\n[autoexec]\nmount c /\n");
  EXPECT_TRUE(test::ZombieChildren().empty());
}

TEST_F(StartDosProgramTest, PassesOnlyItsOwnConfigurationWhenThePlayerHasNone) {
  StartDos(game_ + "/DUKE3D.EXE", "", game_ + "/");
  ASSERT_TRUE(WaitFor([&] { return Exists(record_); }));
  const std::string folder = OnlyPrivateFolder();
  ASSERT_FALSE(folder.empty()) << "not exactly one private folder in " << scratch_;
  EXPECT_EQ(ReadFile(record_), game_ +
                                   "\n"
                                   "ARG -conf\n"
                                   "ARG " +
                                   folder +
                                   "/dosbox.conf\n"
                                   "[autoexec]\n"
                                   "@echo off\n"
                                   "mount E \"" +
                                   folder + "/E\"\nmount C \"" + folder +
                                   "/C\" >> E:\\REPORT.TXT\n"
                                   "C:\n"
                                   "cd \\\n"
                                   "if not exist C:\\DUKE3D.EXE echo DOS cannot find the program "
                                   "C:\\DUKE3D.EXE >> E:\\REPORT.TXT\n"
                                   "C:\\DUKE3D.EXE\n"
                                   "exit\n"
                                   "C -> " +
                                   game_ + "\n");
  WriteFile(go_, "");
  EXPECT_TRUE(WaitFor([&] { return ListNames(scratch_).empty(); }));
  EXPECT_TRUE(ListNames(home_).empty());  // DOSBox is never asked to write a default config
}

TEST_F(StartDosProgramTest, FailsClearlyAndChangesNothingWhenItCannotStart) {
  const std::vector<std::string> game_before = ListNames(game_);
  struct Case {
    std::string path;
    std::string params;
    std::string message;
  };
  const Case cases[] = {
      {tmp_ / "nobin", "", "DOSBox is needed to start DOS programs; install the dosbox package"},
      {bin_, "-MAP " + maps_ + "/My Long Map.map " + std::string(120, 'x'),
       "The command line is too long for a DOS program: 142 characters, DOS takes at most 126"},
      {bin_, "-x >NUL",
       "The parameters for a DOS program cannot hold the characters < > | or control "
       "characters"},
  };
  for (const Case& c : cases) {
    env_.Set("PATH", c.path);
    try {
      StartDos(game_ + "/DUKE3D.EXE", c.params, game_);
      ADD_FAILURE() << "no error for " << c.params;
    } catch (const ELauncherError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_TRUE(ListNames(scratch_).empty());
    EXPECT_EQ(ListNames(game_), game_before);
    EXPECT_FALSE(Exists(record_));
  }
}

TEST(StartWindowsProgram, HandsTheProgramToWineOrSaysWhatIsMissing) {
  TempDir tmp;
  MakeDir(tmp / "bin");
  MakeDir(tmp / "game");
  const std::string record = tmp / "wine.rec";
  WriteFile(tmp / "bin/wine",
            "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"ARG $a\"; done; } > '" + record +
                ".tmp'\n/bin/mv '" + record + ".tmp' '" + record + "'\n",
            0755);
  WriteFile(tmp / "game/GAME.EXE", test::WindowsHeader());
  EnvGuard env;
  env.Set("PATH", tmp / "bin");
  ExecuteStart(test::TestPlan(tmp / "game/GAME.EXE", "-a \"b c\"", tmp / "game"), test::TestRun(),
               kRunWatchSeconds);
  ASSERT_TRUE(WaitFor([&] { return Exists(record); }));
  EXPECT_EQ(ReadFile(record),
            (tmp / "game") + "\nARG " + (tmp / "game/GAME.EXE") + "\nARG -a\nARG b c\n");

  env.Set("PATH", "/nonexistent");
  try {
    ExecuteStart(test::TestPlan(tmp / "game/GAME.EXE", "", tmp / "game"), test::TestRun(),
                 kRunWatchSeconds);
    ADD_FAILURE() << "no error";
  } catch (const ELauncherError& e) {
    EXPECT_STREQ(e.what(), "Wine is needed to start Windows programs; install the wine package");
  }
}

}  // namespace
}  // namespace fnrx
