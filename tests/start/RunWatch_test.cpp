// SPDX-License-Identifier: GPL-3.0-or-later
// Watching a started program: a failed exec, an early non-zero exit with its error output, a
// program that keeps running, and the bounds of what a failure message shows.
#include "start/RunWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "DosTestSupport.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "TestSupport.h"
#include "os/ProcessSpawn.h"
#include "os/RunLog.h"
#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The watch time of the system starters one test starts through.
double g_watch_seconds = kRunWatchSeconds;

// Sets the watch time for one test.
class WatchTime {
 public:
  explicit WatchTime(double seconds) : saved_(g_watch_seconds) { g_watch_seconds = seconds; }
  ~WatchTime() { g_watch_seconds = saved_; }

 private:
  double saved_;
};

// Starts program through a system starter and waits for the watch to end; the failures.
std::vector<std::string> StartAndWatch(const std::string& program, const std::string& params,
                                       const std::string& dir) {
  test::SystemStart(program, params, dir, DosNetworkChoice{}, test::TestRun(), g_watch_seconds);
  return test::AwaitWatchedRuns();
}

TEST(RunWatch, ShowsAnEarlyExitWithItsErrorOutput) {
  TempDir tmp;
  WatchTime watch(10);
  WriteFile(tmp / "GAME",
            "#!/bin/sh\necho 'started with' \"$@\"\necho 'Could not open the map' >&2\nexit 3\n",
            0755);
  const std::vector<std::string> failures = StartAndWatch(tmp / "GAME", "-MAP x.map", tmp.Path());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "The start of\n" + (tmp / "GAME") +
                             " -MAP x.map\nended with the exit status 3:\nstarted with -MAP "
                             "x.map\nCould not open the map");
  EXPECT_TRUE(test::ZombieChildren().empty());
}

TEST(RunWatch, ShowsWhyAProgramCouldNotStart) {
  TempDir tmp;
  WatchTime watch(10);
  WriteFile(tmp / "TEXT", "not a program\n", 0755);
  WriteFile(tmp / "NOEXEC", "#!/bin/sh\nexit 0\n", 0644);
  struct Case {
    const char* name;
    std::string path;
    std::string dir;
    std::string reason;
  };
  const Case cases[] = {
      {"wrong format", tmp / "TEXT", tmp.Path(), "failed: Exec format error"},
      {"no execute bit", tmp / "NOEXEC", tmp.Path(), "failed: Permission denied"},
      {"not found", tmp / "GONE", tmp.Path(), "failed: No such file or directory"},
      {"no working directory", tmp / "TEXT", tmp / "nowhere",
       "failed in its working directory: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Straight to the spawn: the starter refuses a file without the execute bit before that.
    const int fd = SpawnWatched(c.path, {}, c.dir, WatchedSpawn());
    ASSERT_GE(fd, 0);
    test::TestRun().Watch(std::make_unique<RunWatch>(fd, c.path, 10.0, false, ""));
    const std::vector<std::string> failures = test::AwaitWatchedRuns();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "The start of\n" + c.path + "\n" + c.reason);
  }
  // Through the starter: the wrong format is found by the exec, the execute bit before it.
  EXPECT_EQ(
      StartAndWatch(tmp / "TEXT", "", tmp.Path()),
      std::vector<std::string>{"The start of\n" + (tmp / "TEXT") + "\nfailed: Exec format error"});
  EXPECT_NE(test::MessageOf([&] {
              StartAndWatch(tmp / "NOEXEC", "", tmp.Path());
            }).find("is not marked executable"),
            std::string::npos);
  EXPECT_TRUE(test::ZombieChildren().empty());
}

TEST(RunWatch, AProgramThatKeepsRunningOrEndsWellShowsNothing) {
  TempDir tmp;
  WatchTime watch(0.5);
  WriteFile(tmp / "LONG", "#!/bin/sh\necho $$ > \"$1\"\nsleep 30\nexit 4\n", 0755);
  WriteFile(tmp / "FINE", "#!/bin/sh\necho all well >&2\nexit 0\n", 0755);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(StartAndWatch(tmp / "LONG", tmp / "pid", tmp.Path()).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_TRUE(StartAndWatch(tmp / "FINE", "", tmp.Path()).empty());
  EXPECT_TRUE(test::ZombieChildren().empty());
  // The long one still runs; it is ended here, by its id.
  ASSERT_TRUE(test::WaitFor([&] { return test::Exists(tmp / "pid"); }));
  const int pid = std::stoi(test::ReadFile(tmp / "pid"));
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(test::ZombieChildren().empty());
}

TEST(RunWatch, TheWindowOfTheWatchIsNotBlocked) {
  TempDir tmp;
  WatchTime watch(10);
  WriteFile(tmp / "SLOW", "#!/bin/sh\nsleep 1\necho late failure >&2\nexit 2\n", 0755);
  test::SystemStart(tmp / "SLOW", "", tmp.Path(), DosNetworkChoice{}, test::TestRun(),
                    g_watch_seconds);
  // Polling returns at once while the program runs.
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(test::TestRun().Poll().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
  EXPECT_TRUE(test::TestRun().Watching());
  const std::vector<std::string> failures = test::AwaitWatchedRuns();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("late failure"), std::string::npos);
}

TEST(RunWatch, AFailureShowsAtMostTwentyLinesAndTwoKiB) {
  std::string many;
  for (int i = 1; i <= 30; ++i) many += "line " + std::to_string(i) + "\r\n";
  std::string last20;
  for (int i = 11; i <= 30; ++i) last20 += (i > 11 ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(LastLines(many + "\n\n"), last20);
  const std::string wide(3000, 'w');
  EXPECT_EQ(LastLines("first\n" + wide + "\n"), std::string(2048, 'w'));
  const std::string half(1500, 'h');
  EXPECT_EQ(LastLines("a\n" + half + "\n" + half + "\n"), half);
  EXPECT_EQ(LastLines(""), "");

  // A supervisor's output longer than a report keeps its end.
  SpawnReport report;
  report.kind = SpawnReport::Kind::kExited;
  report.value = 1 << 8;  // exit status 1
  report.output = many;
  EXPECT_EQ(RunFailureText(report, "X", false, ""),
            "The start of\nX\nended with the exit status 1:\n" + last20);
  report.value = 0;
  EXPECT_EQ(RunFailureText(report, "X", false, ""), "");
}

TEST(RunWatch, DosBoxFailuresComeFromItsOwnWordsAndTheSessionsReport) {
  SpawnReport report;
  report.kind = SpawnReport::Kind::kExited;
  report.value = 0;
  report.output = "DOSBox version 0.74-3\nMIXER:Can't open audio: No available audio device\n";
  report.report = "Drive C is mounted as local directory /tmp/x/C/\r\n";
  EXPECT_EQ(RunFailureText(report, "DOSBox: C:\\DUKE3D.EXE", true, "/c/a.log"), "");
  report.report += "Directory /tmp/x/D/ doesn't exist.\r\n";
  EXPECT_EQ(RunFailureText(report, "DOSBox: C:\\DUKE3D.EXE", true, "/c/a.log"),
            "The start of\nDOSBox: C:\\DUKE3D.EXE\nfailed in DOSBox (the whole output is in "
            "/c/a.log):\nDirectory /tmp/x/D/ doesn't exist.");
}

// Lines DOSBox printed, as captured from its runs: what ends a session is a failure, a
// warning it goes on after is none.
TEST(RunWatch, DosBoxWarningsAreNoFailure) {
  struct Case {
    const char* name;
    int status;          // wait status
    const char* output;  // DOSBox's own lines
    const char* shown;   // a line the failure shows, "" for no failure
  };
  const Case cases[] = {
      {"an unknown value", 0,
       "DOSBox version 0.74-3\n\"foo\" is not a valid value for variable: machine.\n"
       "It might now be reset to the default value: svga_s3\n",
       ""},
      {"an unknown yes or no", 0,
       "DOSBox version 0.74-3\n\"maybe\" is not a valid value for variable: xms.\n", ""},
      {"no audio device", 0,
       "MIXER:Can't open audio: No available audio device , running in nosound mode.\n", ""},
      {"an exit to error", 0,
       "DOSBox version 0.74-3\nExit to error: CPU:Illegal Unhandled Interrupt Called 6\n",
       "Exit to error: CPU:Illegal Unhandled Interrupt Called 6"},
      {"a warning, then an exit to error", 0,
       "\"foo\" is not a valid value for variable: machine.\nExit to error: VGA:Illegal mode\n",
       "Exit to error: VGA:Illegal mode"},
      {"a warning and a failed exit", 1 << 8,
       "\"foo\" is not a valid value for variable: machine.\n", "ended with the exit status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnReport report;
    report.kind = SpawnReport::Kind::kExited;
    report.value = c.status;
    report.output = c.output;
    report.report = "Drive C is mounted as local directory /tmp/x/C/\r\n";
    const std::string text = RunFailureText(report, "DOSBox: C:\\DUKE3D.EXE", true, "");
    if (c.shown[0] == '\0') {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find(c.shown), std::string::npos) << text;
      // Beside DOSBox's own error lines, its warnings are not repeated.
      if (c.status == 0) {
        EXPECT_EQ(text.find("is not a valid value"), std::string::npos) << text;
      }
    }
  }
}

// The log of a watched run: bounded, read to its end, named in a failure when it holds
// something.
// A new file for a log; its descriptor.
int NewLogFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

std::string SkipNote(unsigned long long skipped) {
  return "\n... " + std::to_string(skipped) + " bytes skipped ...\n";
}

// Starts script (a shell script written to dir/PROG) watched, with its log at log; the
// failures of the run.
std::vector<std::string> RunWithLog(const TempDir& dir, const std::string& script,
                                    const std::string& log) {
  WriteFile(dir / "PROG", "#!/bin/sh\n" + script, 0755);
  WatchedSpawn options;
  options.log_fd = NewLogFile(log);
  EXPECT_GE(options.log_fd, 0);
  const int fd = SpawnWatched(dir / "PROG", {dir.Path()}, dir.Path(), options);
  ::close(options.log_fd);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  test::TestRun().Watch(std::make_unique<RunWatch>(fd, "PROG", -1.0, false, log));
  return test::AwaitWatchedRuns();
}

TEST(RunLog, AProgramThatWritesWithoutPauseFillsOnlyItsBound) {
  TempDir tmp;
  const std::size_t middle = 6 * kRunLogBytes;
  const std::string log = tmp / "run.log";
  EXPECT_TRUE(RunWithLog(tmp,
                         "printf FIRST\nhead -c " + std::to_string(middle) +
                             " /dev/zero | tr '\\0' m\nprintf LAST\nexit 0\n",
                         log)
                  .empty());
  const std::string text = ReadFile(log);
  EXPECT_LE(text.size(), kRunLogBytes);
  EXPECT_EQ(text.substr(0, 5), "FIRST");
  EXPECT_EQ(text.substr(text.size() - 4), "LAST");
  const std::size_t total = 5 + middle + 4;
  EXPECT_NE(text.find(SkipNote(total - kRunLogHeadBytes - kRunLogTailBytes)), std::string::npos);
}

TEST(RunLog, AChildThatWritesAfterTheProgramEndedIsReadToTheEnd) {
  TempDir tmp;
  const std::string log = tmp / "run.log";
  // The child waits until the test saw the program end, then writes more than a pipe holds.
  const std::string script =
      "(while [ ! -e \"$1/go\" ]; do sleep 0.05; done\n"
      " i=0; while [ $i -lt 20000 ]; do echo \"late line $i\"; i=$((i+1)); done\n"
      " echo late end\n"
      " echo done > \"$1/status\") &\n"
      "echo program end\n"
      "exit 0\n";
  EXPECT_TRUE(RunWithLog(tmp, script, log).empty());
  WriteFile(tmp / "go", "");
  // Killed by SIGPIPE, the child would never write its status.
  ASSERT_TRUE(test::WaitFor([&] { return Exists(tmp / "status"); }, std::chrono::seconds(60)));
  EXPECT_EQ(ReadFile(tmp / "status"), "done\n");
  ASSERT_TRUE(test::WaitFor([&] { return ReadFile(log).find("late end\n") != std::string::npos; },
                            std::chrono::seconds(60)));
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.rfind("program end\nlate line 0\n", 0), 0u);
  EXPECT_LE(text.size(), kRunLogBytes);
}

TEST(RunLog, AFailureNamesItsLogOnlyWhenItHoldsSomething) {
  struct Case {
    const char* name;
    std::string content;  // "-": no file
    bool named;
  };
  const Case cases[] = {
      {"no log file", "-", false},
      {"an empty log (a full disk)", "", false},
      {"a log with the output", "Could not open the map\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string log = tmp / "run.log";
    if (c.content != "-") WriteFile(log, c.content, 0600);
    WriteFile(tmp / "PROG", "#!/bin/sh\necho 'Could not open the map' >&2\nexit 3\n", 0755);
    const int fd = SpawnWatched(tmp / "PROG", {}, tmp.Path(), WatchedSpawn());
    ASSERT_GE(fd, 0);
    test::TestRun().Watch(std::make_unique<RunWatch>(fd, "PROG", -1.0, false, log));
    const std::vector<std::string> failures = test::AwaitWatchedRuns();
    ASSERT_EQ(failures.size(), 1u);
    const std::string head =
        c.named ? "ended with the exit status 3 (the whole output is in " + log + "):\n"
                : "ended with the exit status 3:\n";
    EXPECT_EQ(failures[0], "The start of\nPROG\n" + head + "Could not open the map");
  }
}

}  // namespace
}  // namespace fnrx
