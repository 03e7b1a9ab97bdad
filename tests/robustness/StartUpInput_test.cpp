// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input at start-up, as a new user might bring it: settings files of random bytes, of
// 10 MB, with NUL bytes, with very long lines; maps directories with 100,000 files and with
// names full of blanks, quotes, shell metacharacters and bytes that are not UTF-8. Start-up
// either succeeds or stops with one of the run time's own words, the exit writes a settings
// file that reads back as the state it came from, and nothing outside the game and maps
// directories changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "FaultSupport.h"
#include "LauncherRig.h"
#include "StartEnvironment.h"
#include "launcher/MapNotes.h"
#include "launcher/Settings.h"
#include "start/ProgramStarter.h"

namespace fnrx::test {
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Everything below root but the game and maps directories and the settings file.
TreeSnapshot Outside(const LauncherRig& rig) {
  TreeSnapshot all = Snapshot(rig.root);
  for (auto it = all.begin(); it != all.end();) {
    const std::string& name = it->first;
    const bool inside =
        name.rfind("game/", 0) == 0 || name.rfind("maps/", 0) == 0 || name == "FNRX32.INI";
    it = inside ? all.erase(it) : std::next(it);
  }
  return all;
}

struct SettingsCase {
  const char* what;
  std::function<std::string(const LauncherRig&)> bytes;
};

TEST(StartUpInput, AnySettingsFileOpensTheWindowAndEndsInAGoodFile) {
  const SettingsCase cases[] = {
      {"random bytes", [](const LauncherRig&) { return RandomBytes(4096, 1); }},
      {"10 MB of random bytes", [](const LauncherRig&) { return RandomBytes(10 << 20, 2); }},
      {"10 MB without a line end", [](const LauncherRig&) { return std::string(10 << 20, 'A'); }},
      {"only NUL bytes", [](const LauncherRig&) { return std::string(1000, '\0'); }},
      {"NUL bytes inside the values",
       [](const LauncherRig& r) {
         return r.game + std::string("\0x", 2) + "\r\n" + r.maps + "\r\nDU\0KE\r\n\0" + "3\r\n";
       }},
      {"very long game directory",
       [](const LauncherRig& r) {
         return std::string(1 << 20, 'g') + "\r\n" + r.maps + "\r\nA\r\n1";
       }},
      {"very long alias line",
       [](const LauncherRig& r) {
         return r.game + "\r\n" + r.maps + "\r\n" + std::string(1 << 20, 'N') + "\r\n2\r\n";
       }},
      {"very long number",
       [](const LauncherRig& r) {
         return r.game + "\r\n" + r.maps + "\r\nA\r\n" + std::string(1 << 20, '7') + "\r\n";
       }},
      {"number too large",
       [](const LauncherRig& r) { return r.game + "\r\n" + r.maps + "\r\nA\r\n99999999999\r\n"; }},
      {"lone sign and lone dollar",
       [](const LauncherRig& r) { return r.game + "\r\n" + r.maps + "\r\nA\r\n- $\r\n"; }},
      {"only CR bytes", [](const LauncherRig&) { return std::string(5000, '\r'); }},
      {"only LF bytes", [](const LauncherRig&) { return std::string(5000, '\n'); }},
      {"Ctrl-Z first", [](const LauncherRig& r) { return "\x1A" + r.game + "\r\n"; }},
      {"a file as the maps directory",
       [](const LauncherRig& r) { return r.game + "\r\n" + r.game + "DUKE3D.CFG\r\nA\r\n1\r\n"; }},
      {"shell text as the maps directory",
       [](const LauncherRig& r) {
         return r.game + "\r\n$(touch PWNED)`touch PWNED`\r\nA\r\n1\r\n";
       }},
  };
  // The run time's words (the Conventions' list) a start-up may stop with, and the reader's
  // bound on a line.
  const std::set<std::string> allowed = {"", "File not found", "Invalid filename",
                                         "File access denied", "Invalid numeric input"};
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    LauncherRig rig(tmp.Path());
    WriteFile(rig.maps + "E1L1.MAP", "map");
    rig.WriteSettingsFile(c.bytes(rig));
    const TreeSnapshot outside = Outside(rig);
    const TreeSnapshot game = Snapshot(rig.game);

    const std::string error = rig.StartUp();
    EXPECT_TRUE(allowed.count(error) || error == "Line longer than 65536 bytes in " + rig.settings)
        << "start-up said: " << error;
    // The window is usable after whatever start-up said.
    rig.view->UserTypeAlias("new");
    EXPECT_EQ(rig.State().PlayerName, "NEW");

    EXPECT_EQ(rig.ShutDown(), "");
    LauncherState back;
    EXPECT_EQ(MessageOf([&] { ReadSettings(back, rig.settings); }), "");
    EXPECT_EQ(back.Duke3DDir, rig.State().Duke3DDir);
    EXPECT_EQ(back.MapsDir, rig.State().MapsDir);
    EXPECT_EQ(back.PlayerName, "NEW");
    EXPECT_EQ(back.NumPlayers, rig.State().NumPlayers);
    EXPECT_EQ(ReadFile(rig.settings), SettingsFileBytes(rig.State()));

    EXPECT_EQ(TreeDiff(outside, Outside(rig)), "");
    EXPECT_EQ(TreeDiff(game, Snapshot(rig.game)), "");
    EXPECT_EQ(ReadFile(rig.maps + "E1L1.MAP"), "map");
  }
}

TEST(StartUpInput, SettingsPathTakenByADirectory) {
  TempDir tmp;
  LauncherRig rig(tmp.Path());
  unlink(rig.settings.c_str());
  MakeDir(rig.settings);
  EXPECT_EQ(rig.StartUp(), "File access denied");
  EXPECT_EQ(rig.ShutDown(), "File access denied");
  struct stat st;
  ASSERT_EQ(stat(rig.settings.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A map name a shell would take apart, and what must hold for it.
const char* const kHostileNames[] = {
    "a b.MAP",
    "it's.MAP",
    "\"quoted\".MAP",
    "$(touch PWNED1).MAP",
    "`touch PWNED2`.MAP",
    "x;touch PWNED3;y.MAP",
    "x|touch PWNED4.MAP",
    "x&&touch PWNED5&.MAP",
    ">PWNED6.MAP",
    "\xff\xfe\x80 not utf-8.MAP",
    "tab\there.MAP",
    "new\nline.MAP",
    "-MAP.MAP",
    "*.MAP",
    "?.MAP",
    "back\\slash\\\".MAP",
    "%PATH%.MAP",
    "lower.map",
    "MiXeD.MaP",
    "\xc3\xbcml\xc3\xa4ut.MAP",
    "unreadable.MAP",
};

// Waits up to 10 s for a stand-in program to leave its file.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> SplitNul(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    out.push_back(bytes.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

TEST(StartUpInput, HostileMapNamesAreListedNotedBuiltAndLaunchedAsPlainNames) {
  TempDir tmp;
  LauncherRig rig(tmp.Path());
  std::vector<std::string> expected;
  for (const char* name : kHostileNames) {
    WriteFile(rig.maps + name, std::string("content of ") + name);
    expected.push_back(name);
  }
  // No read permission (root reads it all the same); the owner may write it, so it is not
  // read-only to the launcher.
  chmod((rig.maps + "unreadable.MAP").c_str(), 0200);
  // Not listed: hidden, not matching, a directory, a dangling link.
  WriteFile(rig.maps + ".hidden.MAP", "hidden");
  WriteFile(rig.maps + "E1L1.MAP.bak", "backup");
  WriteFile(rig.maps + "readme.txt", "text");
  MakeDir(rig.maps + "folder.MAP");
  ASSERT_EQ(symlink("nowhere", (rig.maps + "dangling.MAP").c_str()), 0);
  // The stand-in game records its arguments, one per NUL.
  WriteFile(rig.game + "DUKE3D.EXE",
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > args.tmp && mv args.tmp args.out\n", 0755);
  const TreeSnapshot outside = Outside(rig);

  ASSERT_EQ(rig.StartUp(), "");
  std::vector<std::string> listed = rig.List().Items();
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  rig.view->UserClickNumPlayer(0);  // "Single": DUKE3D.EXE
  const int count = rig.List().Count();
  for (int i = 0; i < count; ++i) {
    const std::string name = rig.List().Items()[static_cast<std::size_t>(i)];
    SCOPED_TRACE(name);
    ASSERT_EQ(rig.Select(i), "");
    EXPECT_EQ(rig.view->Caption(ValueLabel::kMapVal),
              std::to_string(std::string("content of ").size() + name.size()));
    rig.view->UserTypeMemo("notes for " + name);
    ASSERT_EQ(rig.Build(), "");
    EXPECT_EQ(rig.starter.calls.back().params, name);
    EXPECT_EQ(ReadFile(rig.game + name), "content of " + name);

    // Launch hands the path over unquoted; the system starter keeps the words that name the
    // map together as one argument and runs the program without a shell.
    ASSERT_EQ(rig.Launch(), "");
    const StartCall call = rig.starter.calls.back();
    EXPECT_EQ(call.params, "-MAP " + rig.maps + name);
    unlink((rig.game + "args.out").c_str());
    fnrx::Run run;
    SystemStarter system;
    test::PlanAndStart(system, call.file, call.params, call.dir, call.network, run);
    ASSERT_TRUE(WaitForFile(rig.game + "args.out"));
    EXPECT_EQ(SplitNul(ReadFile(rig.game + "args.out")),
              (std::vector<std::string>{"-MAP", rig.maps + name}));
  }
  unlink((rig.game + "args.out").c_str());
  ASSERT_EQ(rig.Select(0), "");  // saves the last map's notes
  ASSERT_EQ(rig.ShutDown(), "");

  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(rig.maps + name), "content of " + name);
    EXPECT_FALSE(Exists(rig.game + name));
    const std::string notes = name.substr(0, name.rfind('.')) + ".TXT";
    EXPECT_EQ(ReadFile(rig.maps + notes), "notes for " + name);
  }
  for (const char* dir : {"", "game/", "maps/", "start/"})
    for (int i = 1; i <= 6; ++i)
      EXPECT_FALSE(Exists(rig.root + "/" + dir + "PWNED" + std::to_string(i)));
  EXPECT_EQ(TreeDiff(outside, Outside(rig)), "");
}

TEST(StartUpInput, HundredThousandFilesInTheMapsDirectory) {
  TempDir tmp;
  LauncherRig rig(tmp.Path());
  constexpr int kFiles = 100000;
  int maps = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "m" + std::to_string(i * 7919 % kFiles);
    if (i % 10 == 9) {
      name += ".txt";
    } else {
      name += (i % 3 == 0) ? ".map" : (i % 3 == 1) ? ".MAP" : ".Map";
      if (i % 2) std::transform(name.begin(), name.begin() + 1, name.begin(), ::toupper);
      ++maps;
    }
    WriteFile(rig.maps + name, "");
  }
  ASSERT_EQ(rig.StartUp(), "");
  const std::vector<std::string>& items = rig.List().Items();
  ASSERT_EQ(static_cast<int>(items.size()), maps);
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
  };
  for (std::size_t i = 1; i < items.size(); ++i)
    ASSERT_LE(lower(items[i - 1]), lower(items[i])) << "at " << i;
  EXPECT_EQ(rig.List().ItemIndex(), 0);
  EXPECT_EQ(rig.Select(maps - 1), "");
  EXPECT_EQ(rig.State().MapInfFile, NotesPathOf(rig.maps + items.back()));
  EXPECT_EQ(rig.ShutDown(), "");
}

}  // namespace
}  // namespace fnrx::test
