// SPDX-License-Identifier: GPL-3.0-or-later
// StartProgram end to end: a stand-in game program records how it was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FmxUtils.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "TestSupport.h"
#include "os/Paths.h"
#include "start/ProgramStarter.h"

namespace fnrx {
namespace {

using test::CurrentDirGuard;
using test::Exists;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// What the stand-in wrote about its start.
struct Record {
  std::string cwd, sid, stdin_target, stdout_target, stderr_target;
  std::vector<std::string> fds;
  std::vector<std::string> args;
};

// Plans the start with the test's environment and hands the plan to StartProgram with the
// system's starter, as the launcher's commands do.
void PlanAndStartProgram(const std::string& file, const std::string& params, const std::string& dir,
                         const DosNetworkChoice& network, Run& run) {
  SystemStarter starter;
  StartProgram(starter, test::TestPlan(file, params, dir, network), run);
}

// Puts the stand-in at dir + name, executable.
void InstallStandIn(const std::string& path) {
  WriteFile(path, ReadFile(test::FixturePath("fmx/record-start.sh")), 0755);
}

// Waits for the stand-in's record (it appears whole, by a rename) and parses it. An empty
// record's cwd means that it never came.
Record AwaitRecord(const std::string& dir) {
  Record r;
  const std::string path = dir + "/record";
  for (int i = 0; i < 600 && !Exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!Exists(path)) return r;
  std::string text = ReadFile(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (key == "cwd") r.cwd = value;
    if (key == "sid") r.sid = value;
    if (key == "stdin") r.stdin_target = value;
    if (key == "stdout") r.stdout_target = value;
    if (key == "stderr") r.stderr_target = value;
    if (key == "fd") r.fds.push_back(value);
    if (key == "arg") r.args.push_back(value);
  }
  return r;
}

class StartProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = test::RealPath(tmp_.Path()) + "/game";
    MakeDir(game_);
    InstallStandIn(game_ + "/COMMIT.EXE");
  }

  TempDir tmp_;
  std::string game_;
};

TEST_F(StartProgramTest, SplitsParametersAsAWindowsProgramWould) {
  PlanAndStartProgram(game_ + "/COMMIT.EXE", R"(-MAP "/maps/My Maps/E1L1.MAP" x\"y "a""b" "" c\\d)",
                      game_ + "/", DosNetworkChoice{}, test::TestRun());
  const Record r = AwaitRecord(game_);
  EXPECT_EQ(r.cwd, game_);
  EXPECT_EQ(r.args, (std::vector<std::string>{"-MAP", "/maps/My Maps/E1L1.MAP", "x\"y", "a\"b", "",
                                              "c\\\\d"}));
}

TEST_F(StartProgramTest, LongTextsArriveWhole) {
  const std::string deep = game_ + "/" + std::string(60, 'w') + "/" + std::string(60, 'x');
  MakeDir(game_ + "/" + std::string(60, 'w'));
  MakeDir(deep);
  InstallStandIn(deep + "/DUKE3D.EXE");
  const std::string map = "/home/player/" + std::string(120, 'm') + ".MAP";
  PlanAndStartProgram(deep + "/DUKE3D.EXE", "-MAP " + map, deep, DosNetworkChoice{},
                      test::TestRun());
  const Record r = AwaitRecord(deep);
  EXPECT_EQ(r.cwd, deep);
  EXPECT_EQ(r.args, (std::vector<std::string>{"-MAP", map}));
}

TEST_F(StartProgramTest, ShellCharactersInAMapPathRunNothing) {
  CurrentDirGuard guard;
  ASSERT_EQ(::chdir(std::string(tmp_.Path()).c_str()), 0);
  const std::string map =
      "/maps/x;touch PWNED1&touch PWNED2|$(touch PWNED3)`touch PWNED4`'q'>PWNED5.MAP";
  PlanAndStartProgram(game_ + "/COMMIT.EXE", "-MAP " + map, game_, DosNetworkChoice{},
                      test::TestRun());
  const Record r = AwaitRecord(game_);
  EXPECT_EQ(r.args,
            (std::vector<std::string>{"-MAP", "/maps/x;touch", "PWNED1&touch", "PWNED2|$(touch",
                                      "PWNED3)`touch", "PWNED4`'q'>PWNED5.MAP"}));
  for (const std::string& dir : {tmp_.Path(), game_}) {
    for (int i = 1; i <= 5; ++i) {
      EXPECT_FALSE(Exists(dir + "/PWNED" + std::to_string(i))) << dir << " PWNED" << i;
    }
  }
}

TEST_F(StartProgramTest, StartsDetachedAndLeavesNoChildBehind) {
  // A descriptor the launcher forgot to mark close-on-exec must not reach the program.
  const std::string leak = tmp_.Path() + "/leaked-descriptor";
  WriteFile(leak, "");
  const int leaked_fd = ::open(leak.c_str(), O_RDONLY);
  ASSERT_GE(leaked_fd, 0);
  WriteFile(game_ + "/hold", "");

  PlanAndStartProgram(game_ + "/COMMIT.EXE", "", game_, DosNetworkChoice{}, test::TestRun());
  ::close(leaked_fd);
  // The program is still holding: StartProgram came back without waiting for it.
  EXPECT_FALSE(Exists(game_ + "/record"));
  // Nothing of the start is left for this process to reap (no zombie, not even later).
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  WriteFile(game_ + "/go", "");
  const Record r = AwaitRecord(game_);
  ASSERT_FALSE(r.cwd.empty()) << "the program never ran";
  EXPECT_TRUE(r.args.empty());
  EXPECT_NE(r.sid, std::to_string(::getsid(0)));
  EXPECT_EQ(r.stdin_target, "/dev/null");
  // Output and errors go to the watch of the start, never into the launcher's own streams.
  EXPECT_EQ(r.stdout_target.rfind("pipe:", 0), 0u) << r.stdout_target;
  EXPECT_EQ(r.stderr_target, r.stdout_target);
  char own[256] = {};
  ASSERT_GT(::readlink("/proc/self/fd/1", own, sizeof own - 1), 0);
  EXPECT_NE(r.stdout_target, std::string(own));
  for (const std::string& target : r.fds) EXPECT_NE(target, leak);
}

TEST_F(StartProgramTest, FindsTheProgramWithoutRegardToCase) {
  PlanAndStartProgram(game_ + "/commit.exe", "-MAP x", game_, DosNetworkChoice{}, test::TestRun());
  const Record r = AwaitRecord(game_);
  EXPECT_EQ(r.args, (std::vector<std::string>{"-MAP", "x"}));
}

TEST_F(StartProgramTest, ProgramsThatCannotRunAreReportedByTheWatchOrRefusedFirst) {
  WriteFile(game_ + "/NOTES.TXT", "not a program", 0755);
  WriteFile(game_ + "/PLAIN.SH", "#!/bin/sh\ntouch " + game_ + "/RAN\n", 0644);
  EXPECT_NO_THROW(
      PlanAndStartProgram(game_ + "/MISSING.EXE", "", game_, DosNetworkChoice{}, test::TestRun()));
  EXPECT_NO_THROW(
      PlanAndStartProgram(game_ + "/NOTES.TXT", "", game_, DosNetworkChoice{}, test::TestRun()));
  EXPECT_NO_THROW(PlanAndStartProgram(game_ + "/COMMIT.EXE", "", game_ + "/no-such-dir",
                                      DosNetworkChoice{}, test::TestRun()));
  // Those three fail in their start, which the watch of the starts reports.
  // (in the order they come in).
  const std::vector<std::string> failures = test::AwaitWatchedRuns();
  ASSERT_EQ(failures.size(), 3u);
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  for (const std::string& expected :
       {game_ + "/MISSING.EXE\nfailed: No such file or directory",
        game_ + "/NOTES.TXT\nfailed: Exec format error",
        game_ + "/COMMIT.EXE\nfailed in its working directory: No such file or directory"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << " in " << all;
  // A script without the execute bit could never start: refused at once.
  EXPECT_EQ(test::MessageOf([&] {
              PlanAndStartProgram(game_ + "/PLAIN.SH", "", game_, DosNetworkChoice{},
                                  test::TestRun());
            }),
            "The program " + game_ +
                "/PLAIN.SH cannot be started: it is not marked executable and is neither a DOS "
                "nor a Windows program");
  // None of those ran (the stand-in may not run outside its working directory): the first
  // record to appear is this start's, and the script without execute bit did nothing.
  PlanAndStartProgram(game_ + "/COMMIT.EXE", "done", game_, DosNetworkChoice{}, test::TestRun());
  const Record r = AwaitRecord(game_);
  EXPECT_EQ(r.args, (std::vector<std::string>{"done"}));
  EXPECT_FALSE(Exists(game_ + "/RAN"));
}

}  // namespace
}  // namespace fnrx
