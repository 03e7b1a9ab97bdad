// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on bad input at start-up: settings files of random bytes, of 10 MB, with
// NUL bytes, with very long lines, none at all; maps directories with hostile names and with
// 100,000 files. Every run shows the main window, shows at most the run time's own words in
// its error box, ends normally, writes a settings file that reads back, and changes nothing
// outside the game and maps directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "../../support/FaultSupport.h"
#include "TestSupport.h"
#include "launcher/Settings.h"

namespace fnrx::test {
namespace {

struct ProgramRun {
  bool exited = false;
  int status = -1;
  std::vector<std::string> boxes;  // "TITLE<TAB>TEXT"
  std::vector<std::string> shown;  // window titles
};

// A state folder for every run of the program in this test process.
const std::string& StateHome() {
  static const TempDir dir;
  return dir.Path();
}

// Starts the program with the probe in the directory start, waits up to 120 s for its end
// (then kills it). prepare, when given, runs in the child just before the program starts;
// when it fails the child ends with status 125.
ProgramRun RunProgram(const std::string& exe, const std::string& start_dir,
                      const std::string& report, const std::function<bool()>& prepare = {}) {
  unlink(report.c_str());
  const std::string& state = StateHome();  // made here, not in the child
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(start_dir.c_str()) != 0) _exit(126);
    if (prepare && !prepare()) _exit(125);
    setenv("LD_PRELOAD", FNRX_WINDOW_PROBE, 1);
    setenv("FNRX_PROBE_REPORT", report.c_str(), 1);
    // The launcher's record of what it has out, in a folder of the test's own (outside
    // what the test compares), never the user's own.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  if (!Exists(report)) return run;
  const std::string text = ReadFile(report);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("box ", 0) == 0) run.boxes.push_back(line.substr(4));
    if (line.rfind("shown ", 0) == 0) run.shown.push_back(line.substr(6));
    start = end + 1;
  }
  return run;
}

// A program install: bin/fnrx32 beside its settings file, a game directory, a maps directory.
class Install {
 public:
  Install()
      : root(tmp_.Path()),
        bin(root + "/bin/"),
        game(root + "/game/"),
        maps(root + "/maps/"),
        start(root + "/start/") {
    MakeDir(start);
    MakeDir(bin);
    MakeDir(game);
    MakeDir(maps);
    WriteFile(bin + "fnrx32", ReadFile(FNRX_PROGRAM), 0755);
    for (const char* f : {"DUKE3D.EXE", "COMMIT.EXE", "SETUP.EXE", "BUILD.EXE"})
      WriteFile(game + f, "#!/bin/sh\n", 0755);
    WriteFile(game + "COMMIT.DAT", "NUMPLAYERS = 1\r\n");
    WriteFile(game + "DUKE3D.CFG", "PlayerName = \"X\"\r\n");
    for (const char* f : {"USER.CON", "GAME.CON", "DEFS.CON"}) WriteFile(game + f, "con");
    WriteFile(maps + "E1L1.MAP", "map");
  }
  std::string Settings() const { return bin + "FNRX32.INI"; }
  // Everything but the game and maps directories, the settings file and the probe's report.
  TreeSnapshot Outside() const {
    TreeSnapshot all = Snapshot(root);
    for (auto it = all.begin(); it != all.end();) {
      const bool inside = it->first.rfind("game/", 0) == 0 || it->first.rfind("maps/", 0) == 0 ||
                          it->first == "bin/FNRX32.INI" || it->first == "probe-report.txt";
      it = inside ? all.erase(it) : std::next(it);
    }
    return all;
  }
  ProgramRun Run(const std::function<bool()>& prepare = {}) {
    return RunProgram(bin + "fnrx32", start, root + "/probe-report.txt", prepare);
  }

 private:
  TempDir tmp_;

 public:
  const std::string root, bin, game, maps, start;
};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Stands for the box that names the settings file whose line is too long (its path differs
// from run to run).
const char kLineTooLongBox[] = "(line too long)";

struct Case {
  const char* what;
  std::function<void(Install&)> arrange;  // writes the settings file (or not) and the maps
  const char* box;  // the one error box expected; "" none; nullptr: none or any allowed one
};

TEST(StartUpWindow, OpensEveryTimeWithTheRunTimesWordsOnly) {
  const Case cases[] = {
      {"good settings",
       [](Install& i) { WriteFile(i.Settings(), i.game + "\r\n" + i.maps + "\r\nDUKE\r\n2\r\n"); },
       ""},
      {"no settings file", [](Install&) {}, "Fennrox32\tFile not found."},
      {"random bytes", [](Install& i) { WriteFile(i.Settings(), RandomBytes(4096, 7)); }, nullptr},
      {"10 MB of random bytes",
       [](Install& i) { WriteFile(i.Settings(), RandomBytes(10 << 20, 8)); }, nullptr},
      // The game directory is all NUL bytes: no USER.CON is found by that name.
      {"NUL bytes", [](Install& i) { WriteFile(i.Settings(), std::string(4096, '\0')); },
       "Fennrox32\tFile not found."},
      // Lines longer than the reader takes: step 1 stops at the first one, with the box that
      // names the settings file.
      {"very long lines",
       [](Install& i) {
         WriteFile(i.Settings(), std::string(1 << 20, 'g') + "\r\n" + std::string(1 << 20, 'm') +
                                     "\r\n" + std::string(1 << 20, 'N') + "\r\n" +
                                     std::string(1 << 20, '9') + "\r\n");
       },
       kLineTooLongBox},
      {"hostile map names",
       [](Install& i) {
         for (const char* name :
              {"a b.MAP", "it's \"q\".MAP", "$(touch PWNED).MAP", "`touch PWNED`;|&.MAP",
               "\xff\xfe bad utf-8.MAP", "new\nline.MAP", "-MAP.MAP", "*.MAP"})
           WriteFile(i.maps + name, name);
         WriteFile(i.maps + "unreadable.MAP", "u", 0200);
         WriteFile(i.Settings(), i.game + "\r\n" + i.maps + "\r\nDUKE\r\n1\r\n");
       },
       ""},
      {"100,000 files in the maps directory",
       [](Install& i) {
         for (int n = 0; n < 100000; ++n)
           WriteFile(i.maps + "m" + std::to_string(n) + (n % 10 ? ".map" : ".txt"), "");
         WriteFile(i.Settings(), i.game + "\r\n" + i.maps + "\r\nDUKE\r\n1\r\n");
       },
       ""},
  };
  // The error display shows the run time's words with a full stop.
  const std::set<std::string> allowed = {
      "Fennrox32\tFile not found.", "Fennrox32\tInvalid filename.",
      "Fennrox32\tFile access denied.", "Fennrox32\tInvalid numeric input."};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install install;
    c.arrange(install);
    const TreeSnapshot outside = install.Outside();

    ProgramRun run = install.Run();
    ASSERT_TRUE(run.exited) << "killed or crashed, status " << run.status;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.shown, std::vector<std::string>{"Fennrox32"});
    // The first start's note follows the error box while the settings name no folder that
    // holds the game (certainly when there is no settings file), and names the settings file.
    const bool names_game = std::string(c.what) == "good settings" ||
                            std::string(c.what) == "hostile map names" ||
                            std::string(c.what).rfind("100,000", 0) == 0;
    bool saw_note = false;
    for (std::size_t k = 1; k < run.boxes.size();) {
      const bool note = run.boxes[k].rfind("Fennrox32\tNo settings were found", 0) == 0 ||
                        run.boxes[k].rfind("Fennrox32\tThe settings name no folder", 0) == 0;
      if (!note) {
        ++k;
        continue;
      }
      EXPECT_FALSE(names_game) << run.boxes[k];
      saw_note = true;
      EXPECT_NE(run.boxes[k].find("\\n" + install.Settings() + "\\n"), std::string::npos)
          << run.boxes[k];
      run.boxes.erase(run.boxes.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (std::string(c.what) == "no settings file") {
      EXPECT_TRUE(saw_note);
    }
    EXPECT_LE(run.boxes.size(), 1u);
    const std::string line_too_long =
        "Fennrox32\tLine longer than 65536 bytes in " + install.Settings() + ".";
    for (const std::string& box : run.boxes)
      EXPECT_TRUE(allowed.count(box) || box == line_too_long) << box;
    if (c.box == kLineTooLongBox) {
      EXPECT_EQ(run.boxes, std::vector<std::string>{line_too_long});
    } else if (c.box) {
      EXPECT_EQ(run.boxes, *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    }

    // The exit wrote a settings file that reads back without an error.
    LauncherState back;
    std::string error;
    try {
      ReadSettings(back, install.Settings());
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(install.Settings()), SettingsFileBytes(back));
    EXPECT_EQ(TreeDiff(outside, install.Outside()), "");
    EXPECT_FALSE(Exists(install.root + "/PWNED"));
    EXPECT_FALSE(Exists(install.game + "PWNED"));
    EXPECT_FALSE(Exists(install.maps + "PWNED"));
    EXPECT_FALSE(Exists(install.start + "PWNED"));
  }
}

// Started where nothing can be read that start-up takes for granted: a current directory that
// was deleted, a /proc without the program's own path. Each run shows the window and ends
// normally; the error display shows only the run time's words.
TEST(StartUpWindow, OpensWithoutCurrentDirectoryOrOwnPath) {
  const std::set<std::string> allowed = {"Fennrox32\tFile not found.",
                                         "Fennrox32\tFile access denied."};
  const struct {
    const char* what;
    std::function<bool(Install&)> prepare;  // runs in the program's process before it starts
    bool error_shown;  // the start-up's error is shown (the window opens in any case)
  } cases[] = {
      {"current directory deleted", [](Install& i) { return rmdir(i.start.c_str()) == 0; }, true},
      {"no /proc/self/exe",
       [](Install& i) {
         // Any settings kept elsewhere stay inside the test's directory.
         setenv("XDG_CONFIG_HOME", (i.root + "/config").c_str(), 1);
         // A mount namespace of its own, with an empty /proc.
         return unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") == 0;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Install install;
    WriteFile(install.Settings(), install.game + "\r\n" + install.maps + "\r\nM\xDCLLER\r\n3\r\n");
    const ProgramRun run = install.Run([&] { return c.prepare(install); });
    if (run.exited && run.status == 125) GTEST_SKIP() << "cannot arrange this here";
    ASSERT_TRUE(run.exited) << "killed or crashed, status " << run.status;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.shown, std::vector<std::string>{"Fennrox32"});
    if (c.error_shown) {
      EXPECT_GE(run.boxes.size(), 1u);
    }
    for (const std::string& box : run.boxes) EXPECT_TRUE(allowed.count(box)) << box;
    // Read or not, the settings file keeps its bytes (the alias is not UTF-8).
    EXPECT_EQ(
        ReadFile(install.Settings()).substr(0, install.game.size() + install.maps.size() + 12),
        install.game + "\r\n" + install.maps + "\r\nM\xDCLLER\r\n");
  }
}

}  // namespace
}  // namespace fnrx::test
