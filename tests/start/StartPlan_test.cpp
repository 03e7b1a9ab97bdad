// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of a start and its carrying out: the preview a plan describes is what the program
// is then given (native programs and DOSBox, recorded by stand-ins), a path with blanks or
// option words reaches a program as one argument, and what can never start is found first.
#include "start/StartPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DirectoryOpenCounter.h"
#include "DosTestSupport.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "TestSupport.h"
#include "os/IOError.h"
#include "os/Paths.h"
#include "start/DosBox.h"
#include "start/ProgramStarter.h"

namespace fnrx {
namespace {

using test::DosHeader;
using test::EnvGuard;
using test::ListNames;
using test::MakeDir;
using test::TempDir;
using test::WindowsHeader;
using test::WriteFile;

// Replaces every occurrence of from in text by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

class StartPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::RealPath(tmp_.Path());
    game_ = root_ + "/game 100%/";
    maps_ = root_ + "/My Maps/";
    for (const std::string& d : {game_, maps_, bin_(), scratch_(), home_()}) MakeDir(d);
    env_.Set("PATH", bin_() + ":/usr/bin:/bin");
    env_.Set("TMPDIR", scratch_());
    env_.Set("HOME", home_());
    env_.Set("XDG_CACHE_HOME", root_ + "/cache");
    env_.Set("FNRX_TEST_RECORD", root_ + "/record");
    WriteFile(bin_() + "/dosbox", test::kRecordingScript, 0755);
    WriteFile(game_ + "DUKE3D.EXE", DosHeader());
    WriteFile(game_ + "NATIVE", test::kRecordingScript, 0755);
  }
  void TearDown() override {
    test::AwaitWatchedRuns();
    test::AwaitPrivateFoldersGone(scratch_());
  }

  std::string bin_() const { return root_ + "/bin"; }
  std::string scratch_() const { return root_ + "/scratch"; }
  std::string home_() const { return root_ + "/home"; }

  // Starts file through the system starter and compares what the stand-in was given with the
  // preview of the same start; the arguments it got.
  std::vector<std::string> ExpectPreviewIsWhatStarts(const std::string& file,
                                                     const std::string& params) {
    const StartPlan plan =
        PlanStart(file, params, game_, DosNetworkChoice{}, StartEnvironmentOfProcess());
    const std::string preview = DescribeStart(plan);
    test::SystemStart(file, params, game_, DosNetworkChoice{}, test::TestRun());
    const auto record = test::TakeRecord(root_ + "/record");
    if (!record) {
      ADD_FAILURE() << "nothing was started";
      return {};
    }
    EXPECT_EQ(record->dir, test::RealPath(plan.dir));
    StartCommand seen;
    seen.program = record->program;
    seen.args = record->args;
    seen.dir = plan.dir;  // the same folder (checked above), as the plan spells it
    std::string expected = preview;
    if (record->args.size() >= 2 && record->args[0] == "-conf") {
      // The private folder's random name, in place of the preview's pattern.
      seen.config_path = record->args[1];
      seen.config = record->conf;
      const std::string folder =
          ExtractFileName(ExtractFilePath(seen.config_path)
                              .substr(0, ExtractFilePath(seen.config_path).size() - 1));
      expected = Replaced(preview, kDosFolderPattern, folder);
    }
    EXPECT_EQ(DescribeCommand(seen), expected);
    return record->args;
  }

  TempDir tmp_;
  EnvGuard env_;
  std::string root_, game_, maps_;
};

TEST_F(StartPlanTest, ThePreviewIsWhatTheStarterThenGives) {
  WriteFile(maps_ + "E1L1.MAP", "map");
  WriteFile(maps_ + "a 50% b.map", "odd map");
  WriteFile(game_ + "E1L2.MAP", "plain map in the game folder");
  ASSERT_EQ(::symlink((maps_ + "E1L1.MAP").c_str(), (root_ + "/linked map.MAP").c_str()), 0);
  struct Case {
    const char* name;
    std::string file;
    std::string params;
  };
  const Case cases[] = {
      {"native, map with a blank", game_ + "NATIVE", "-MAP " + maps_ + "E1L1.MAP"},
      {"native, no parameters", game_ + "NATIVE", ""},
      {"DOSBox without a map", game_ + "DUKE3D.EXE", ""},
      {"DOSBox, map through an alias", game_ + "DUKE3D.EXE", "-MAP " + maps_ + "E1L1.MAP"},
      {"DOSBox, plain map below C:", game_ + "DUKE3D.EXE", "E1L2.MAP"},
      {"DOSBox, percent and blanks", game_ + "DUKE3D.EXE", "-MAP " + maps_ + "a 50% b.map -x 5%"},
      {"DOSBox, a linked map", game_ + "DUKE3D.EXE", "-MAP " + root_ + "/linked map.MAP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPreviewIsWhatStarts(c.file, c.params);
  }
  // The player's own configuration is named in both as well.
  MakeDir(home_() + "/.dosbox");
  WriteFile(home_() + "/.dosbox/dosbox-0.74-3.conf", "[dos]\nxms=false\n");
  const std::vector<std::string> args = ExpectPreviewIsWhatStarts(game_ + "DUKE3D.EXE", "");
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[3], home_() + "/.dosbox/dosbox-0.74-3.conf");
  EXPECT_TRUE(test::AwaitWatchedRuns().empty());
}

TEST_F(StartPlanTest, TheDosPreviewShowsTheAutoexecLines) {
  WriteFile(maps_ + "My Long Map.map", "map");
  const std::string preview =
      DescribeStart(PlanStart(game_ + "DUKE3D.EXE", "-MAP " + maps_ + "My Long Map.map", game_,
                              DosNetworkChoice{}, StartEnvironmentOfProcess()));
  const std::string folder = scratch_() + "/" + kDosFolderPattern;
  EXPECT_EQ(preview, "cd '" + root_ + "/game 100%'\n" + bin_() + "/dosbox -conf " + folder +
                         "/dosbox.conf\n\n" + folder + "/dosbox.conf:\n" +
                         "[autoexec]\n@echo off\n"
                         "mount E \"" +
                         folder + "/E\"\nmount C \"" + folder +
                         "/C\" >> E:\\REPORT.TXT\nmount D \"" + folder +
                         "/D\" >> E:\\REPORT.TXT\nC:\ncd \\\n"
                         "if not exist C:\\DUKE3D.EXE echo DOS cannot find the program "
                         "C:\\DUKE3D.EXE >> E:\\REPORT.TXT\n"
                         "C:\\DUKE3D.EXE -MAP D:\\MYLONGMA.MAP\nexit\n");
  EXPECT_TRUE(ListNames(scratch_()).empty());
}

TEST_F(StartPlanTest, APathReachesANativeProgramAsOneArgument) {
  WriteFile(maps_ + "E1L1 -cfg evil.cfg .MAP", "map");
  WriteFile(game_ + "My Map.MAP", "map copied for the editor");
  struct Case {
    const char* name;
    std::string params;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"option words in a map's name",
       "-MAP " + maps_ + "E1L1 -cfg evil.cfg .MAP",
       {"-MAP", maps_ + "E1L1 -cfg evil.cfg .MAP"}},
      {"a relative name with a blank", "My Map.MAP", {"My Map.MAP"}},
      {"words around a path",
       "-x \"a b\" " + maps_ + "E1L1 -cfg evil.cfg .MAP -y",
       {"-x", "a b", maps_ + "E1L1 -cfg evil.cfg .MAP", "-y"}},
      {"no file: the Windows rules",
       "-MAP " + maps_ + "gone map.MAP",
       {"-MAP", root_ + "/My", "Maps/gone", "map.MAP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectPreviewIsWhatStarts(game_ + "NATIVE", c.params), c.args);
  }
  // A file a command's earlier step makes counts already in the plan.
  LaterFiles later;
  later.files = {game_ + "New Map.MAP"};
  EXPECT_EQ(PlanStart(game_ + "NATIVE", "New Map.MAP", game_, DosNetworkChoice{},
                      StartEnvironmentOfProcess(), later)
                .args,
            std::vector<std::string>{"New Map.MAP"});
}

// A map deleted after it was selected, whose name holds 127 words, in a folder of many maps:
// every run of words is tried as a file name, and not being there, looked for without regard
// to case; the folder is read once for all of them, whatever kind of program gets the map.
TEST_F(StartPlanTest, AMissingManyWordedMapReadsItsFolderOncePerPlan) {
  for (int i = 0; i < 300; ++i) WriteFile(maps_ + "MAP" + std::to_string(i) + ".MAP", "m");
  std::string name;
  for (int i = 0; i < 127; ++i) name += (i == 0 ? "w" : " w") + std::to_string(i);
  name += ".MAP";  // never written: gone by the time of the plan
  test::DirectoryOpenCounter counter(maps_);
  ASSERT_TRUE(counter.Ok());

  const StartPlan native = PlanStart(game_ + "NATIVE", "-MAP " + maps_ + name, game_,
                                     DosNetworkChoice{}, StartEnvironmentOfProcess());
  EXPECT_LE(counter.Take(), 1);
  // No file: the Windows rules split it ("-MAP", ".../My", "Maps/w0", then 126 words).
  EXPECT_EQ(native.args.size(), 3u + 126u);

  const StartPlan dos = PlanStart(game_ + "DUKE3D.EXE", "-MAP " + maps_ + name, game_,
                                  DosNetworkChoice{}, StartEnvironmentOfProcess());
  EXPECT_LE(counter.Take(), 1);
  EXPECT_NE(dos.failure.find("too long"), std::string::npos) << dos.failure;

  // A map of many words that is there is still found, in another case too.
  std::string shorter;
  for (int i = 0; i < 40; ++i) shorter += (i == 0 ? "w" : " w") + std::to_string(i);
  WriteFile(maps_ + "W0" + shorter.substr(2) + ".map", "the map");
  const StartPlan found = PlanStart(game_ + "NATIVE", "-MAP " + maps_ + shorter + ".MAP", game_,
                                    DosNetworkChoice{}, StartEnvironmentOfProcess());
  EXPECT_LE(counter.Take(), 1);
  EXPECT_EQ(found.args, (std::vector<std::string>{"-MAP", maps_ + shorter + ".MAP"}));
}

TEST_F(StartPlanTest, WhatCanNeverStartIsTheFailureOfPreviewAndStart) {
  WriteFile(game_ + "NOEXEC", "#!/bin/sh\nexit 0\n", 0644);
  WriteFile(game_ + "WIN.EXE", WindowsHeader());
  WriteFile(game_ + "E1L1.MAP", "map");
  struct Case {
    const char* name;
    std::string file;
    std::string params;
    std::string path;  // PATH for the case
    std::string failure;
  };
  const std::string no_tools = root_ + "/empty";
  MakeDir(no_tools);
  const Case cases[] = {
      {"no DOSBox", game_ + "DUKE3D.EXE", "", no_tools, kNeedDosBox},
      {"no Wine", game_ + "WIN.EXE", "", no_tools, kNeedWine},
      {"no execute bit", game_ + "NOEXEC", "", bin_(),
       "The program " + game_ +
           "NOEXEC cannot be started: it is not marked executable and is neither a DOS nor a "
           "Windows program"},
      {"a name DOS cannot take", game_ + "DUKE3D.EXE", "-x a|b", bin_(),
       "The parameters for a DOS program cannot hold the characters < > | or control "
       "characters"},
      {"too long for DOS", game_ + "DUKE3D.EXE", std::string(130, 'x'), bin_(),
       "The command line is too long for a DOS program: 131 characters, DOS takes at most 126"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Set("PATH", c.path);
    const StartPlan plan =
        PlanStart(c.file, c.params, game_, DosNetworkChoice{}, StartEnvironmentOfProcess());
    EXPECT_EQ(plan.failure, c.failure);
    EXPECT_EQ(DescribeStart(plan), "Nothing can be started: " + c.failure + ".\n");
    EXPECT_EQ(test::MessageOf([&] {
                test::SystemStart(c.file, c.params, game_, DosNetworkChoice{}, test::TestRun());
              }),
              c.failure);
  }
  EXPECT_TRUE(ListNames(scratch_()).empty());
  EXPECT_FALSE(test::Exists(root_ + "/record"));
  // A missing program is no such failure: it is started and its failure is reported.
  env_.Set("PATH", bin_() + ":/usr/bin:/bin");
  const StartPlan missing =
      PlanStart(game_ + "GONE", "", game_, DosNetworkChoice{}, StartEnvironmentOfProcess());
  EXPECT_EQ(missing.failure, "");
  EXPECT_NE(DescribeStart(missing).find("The start will fail: the program " + game_ +
                                        "GONE does not exist."),
            std::string::npos);
  // The header may come from the file that will be the program by then.
  LaterFiles later;
  later.program_from = game_ + "DUKE3D.EXE";
  EXPECT_EQ(PlanStart(game_ + "COMMIT.EXE", "", game_, DosNetworkChoice{},
                      StartEnvironmentOfProcess(), later)
                .kind,
            ProgramKind::kDos);
}

TEST_F(StartPlanTest, DosBoxLogsKeepTheNewestFiveRuns) {
  WriteFile(bin_() + "/dosbox", "#!/bin/sh\necho run output\n", 0755);
  for (int i = 0; i < 7; ++i) {
    test::SystemStart(game_ + "DUKE3D.EXE", "", game_, DosNetworkChoice{}, test::TestRun());
    EXPECT_TRUE(test::AwaitWatchedRuns().empty());
  }
  const std::vector<std::string> logs = ListNames(root_ + "/cache/fnrx32");
  ASSERT_EQ(logs.size(), 5u);
  for (const std::string& log : logs) {
    EXPECT_EQ(log.rfind("dosbox-", 0), 0u) << log;
    EXPECT_EQ(test::ReadFile(root_ + "/cache/fnrx32/" + log), "run output\n");
  }
}

}  // namespace
}  // namespace fnrx
