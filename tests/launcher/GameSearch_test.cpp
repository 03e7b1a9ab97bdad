// SPDX-License-Identifier: GPL-3.0-or-later
// The search for an installed game on a first start: the usual places, how deep it looks,
// what it refuses to open, its bounds; the DOSBox configuration's mount lines; and the "~"
// shorthand of typed paths.
#include "launcher/GameSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fnrx::test {
namespace {

// A home folder and a program folder side by side in a temporary directory.
class Places {
 public:
  // The order of the member declarations matters here: root is built from tmp_, and home and
  // program from root.
  Places() : root(tmp_.Path() + "/"), home(root + "home"), program(root + "prog/") {
    MakeDir(home);
    MakeDir(program);
  }
  // Writes bytes into a file at root + relative, making its folders.
  void Write(const std::string& relative, const std::string& bytes) const {
    // Makes each folder in front of a slash, outermost first: "home/dos/DUKE3D.EXE" makes home,
    // then home/dos. The part after the last slash becomes the file.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      const std::string folder = root + relative.substr(0, slash);
      // Several files may share parent folders, and home and prog exist from the constructor on.
      if (!Exists(folder)) MakeDir(folder);
    }
    WriteFile(root + relative, bytes);
  }
  // A game's program at root + relative.
  void Plant(const std::string& relative) const { Write(relative, "MZ"); }
  // Write makes only the folders in front of the last slash, so a placeholder file is added to
  // have the whole path made as folders.
  void MakeFolders(const std::string& relative) const { Plant(relative + "/.keep"); }
  // The folders found, relative to root.
  std::vector<std::string> Found(const GameSearchLimits& limits = GameSearchLimits()) const {
    // Runs both halves of the search: UsualGamePlaces lists where to look, including mounted
    // folders, and FindGameFolders looks there within the limits.
    std::vector<std::string> found = FindGameFolders(UsualGamePlaces(home, program), limits);
    // A path outside root is left at full length, so that a stray result is readable in the
    // failure message.
    for (std::string& f : found) f = f.substr(0, root.size()) == root ? f.substr(root.size()) : f;
    return found;
  }

 private:
  // Declared before root, home and program because members are initialised in declaration order
  // and those three need its path.
  TempDir tmp_;

 public:
  // root and program end with a slash, home does not.
  const std::string root, home, program;
};

using Strings = std::vector<std::string>;

TEST(GameSearch, FindsTheGameInTheUsualPlaces) {
  const struct {
    const char* what;
    std::function<void(const Places&)> arrange;
    // Compared as a list, so the order of the results counts as well as their names.
    Strings expected;
  } cases[] = {
      {"nothing anywhere", [](const Places&) {}, {}},
      {"~/games/duke3d",
       [](const Places& p) { p.Plant("home/games/duke3d/DUKE3D.EXE"); },
       {"home/games/duke3d/"}},
      {"any case of the name",
       [](const Places& p) { p.Plant("home/dos/DUKE3D/duke3d.exe"); },
       {"home/dos/DUKE3D/"}},
      {"two levels below a place",
       [](const Places& p) { p.Plant("home/games/3drealms/Duke/Duke3D.Exe"); },
       {"home/games/3drealms/Duke/"}},
      {"three levels is too deep",
       [](const Places& p) { p.Plant("home/games/a/b/c/DUKE3D.EXE"); },
       {}},
      {"~/.dosbox itself",
       [](const Places& p) { p.Plant("home/.dosbox/duke/DUKE3D.EXE"); },
       {"home/.dosbox/duke/"}},
      {"GOG Games, a folder named for Duke",
       [](const Places& p) {
         // Both folders hold the program, but in GOG Games only the one named for Duke is
         // accepted.
         p.Plant("home/GOG Games/Duke Nukem 3D Atomic Edition/DUKE3D.EXE");
         p.Plant("home/GOG Games/Other Game/DUKE3D.EXE");
       },
       {"home/GOG Games/Duke Nukem 3D Atomic Edition/"}},
      {"the program's own folder", [](const Places& p) { p.Plant("prog/DUKE3D.EXE"); }, {"prog/"}},
      {"a folder a DOSBox configuration mounts",
       [](const Places& p) {
         p.Plant("elsewhere/DUKE3D/DUKE3D.EXE");
         p.Plant("ignored/DUKE3D.EXE");
         // Holds three mount lines, of which one counts: the first stands in [sdl], the second is
         // commented out, and the third is a quoted path in [autoexec].
         p.Write("home/.dosbox/dosbox-0.74-3.conf", "[sdl]\r\nmount c " + p.root +
                                                        "ignored\r\n[autoexec]\r\n# mount d /x\r\n"
                                                        "mount c \"" +
                                                        p.root + "elsewhere\"\r\n");
       },
       {"elsewhere/DUKE3D/"}},
      {"hidden folders below a place are not entered",
       [](const Places& p) { p.Plant("home/games/.cache/DUKE3D.EXE"); },
       {}},
      {"a folder named DUKE3D.EXE is not the game",
       [](const Places& p) { p.MakeFolders("home/games/duke/DUKE3D.EXE"); },
       {}},
      {"a FIFO named DUKE3D.EXE is not the game",
       [](const Places& p) {
         p.MakeFolders("home/games/duke");
         ASSERT_EQ(mkfifo((p.home + "/games/duke/DUKE3D.EXE").c_str(), 0644), 0);
       },
       {}},
      {"a FIFO where a folder is looked for",
       [](const Places& p) {
         // The usual place itself is a FIFO; the search has to pass it by and still reach
         // home/dos.
         ASSERT_EQ(mkfifo((p.home + "/games").c_str(), 0644), 0);
         p.Plant("home/dos/DUKE3D.EXE");
       },
       {"home/dos/"}},
      {"a link to the game's folder",
       [](const Places& p) {
         // The game lies outside the usual places and is reached through the link alone; the
         // result names the link's path, not its target.
         p.Plant("real/DUKE3D.EXE");
         p.MakeFolders("home/games");
         ASSERT_EQ(symlink((p.root + "real").c_str(), (p.home + "/games/duke").c_str()), 0);
       },
       {"home/games/duke/"}},
      {"a link loop, and one folder reached twice, found once",
       [](const Places& p) {
         p.Plant("home/games/duke/DUKE3D.EXE");
         // Seen from inside duke, ".." is home/games, so following the link leads back to the
         // folder the search came from.
         ASSERT_EQ(symlink("..", (p.home + "/games/duke/up").c_str()), 0);
         // Mounts a folder that is a usual place already, so the same game is reached by two ways
         // but must be listed once.
         p.Write("home/.dosbox/dosbox-SVN.conf", "[autoexec]\nmount c ~/games\n");
       },
       {"home/games/duke/"}},
      {"every place in order, the shallowest first",
       [](const Places& p) {
         // Folder b sorts after a, yet its game is one level down and the one in a/x is two, so b
         // comes first.
         p.Plant("home/games/b/DUKE3D.EXE");
         p.Plant("home/games/a/x/DUKE3D.EXE");
         p.Plant("home/dos/DUKE3D.EXE");
         p.Plant("prog/duke/DUKE3D.EXE");
       },
       {"prog/duke/", "home/dos/", "home/games/b/", "home/games/a/x/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // New folders for each case, so nothing planted earlier can be found.
    Places places;
    c.arrange(places);
    // In a child that is given a deadline: a search that opened a FIFO would hang.
    const std::string outcome = RunBounded([&] {
      // The comparison is made inside the bounded run, which hands back only text: empty for a
      // match, otherwise the folders found.
      const Strings found = places.Found();
      std::string text;
      for (const std::string& f : found) text += "[" + f + "]";
      return found == c.expected ? std::string() : "found " + text;
    });
    EXPECT_EQ(outcome, "");
  }
}

TEST(GameSearch, StaysWithinItsBounds) {
  Places places;
  // Plants 300 plain files, not folders. Counting from 1000 gives all names the same length, and
  // all sort before zz.
  for (int i = 0; i < 300; ++i) places.Plant("home/games/a" + std::to_string(1000 + i));
  places.Plant("home/games/zz/DUKE3D.EXE");
  EXPECT_EQ(places.Found(), Strings{"home/games/zz/"});

  GameSearchLimits few;
  few.total = 100;  // ~/games alone holds more entries
  EXPECT_EQ(places.Found(few), Strings{});
  GameSearchLimits shallow;
  // At depth 0 the places themselves are looked at but nothing below them, and zz is one level
  // down.
  shallow.depth = 0;
  EXPECT_EQ(places.Found(shallow), Strings{});

  for (int i = 0; i < 12; ++i) places.Plant("home/dos/d" + std::to_string(i) + "/DUKE3D.EXE");
  GameSearchLimits two;
  // Thirteen folders hold a game by now; the search stops after two, and home/dos is searched
  // before home/games.
  two.results = 2;
  EXPECT_EQ(places.Found(two), (Strings{"home/dos/d0/", "home/dos/d1/"}));
}

// A configuration of 40,000 mount lines (16 such files) once held the first start for
// minutes: what is read of it, the places it gives, the folders tried and the time are bounded,
// and a search can be stopped from another thread.
TEST(GameSearch, ManyMountLinesAndStopsAreBounded) {
  Places places;
  std::string conf = "[autoexec]\n";
  for (int i = 0; i < 40000; ++i) conf += "mount c ~/m" + std::to_string(i) + "\n";
  for (int i = 0; i < 16; ++i)
    places.Write("home/.dosbox/dosbox-" + std::to_string(i) + ".conf", conf);
  // m3 is named by the fourth mount line, well inside the part of the configuration that is read.
  places.Plant("home/m3/DUKE3D.EXE");
  places.Plant("home/m30000/DUKE3D.EXE");

  // The parser applies the bound itself: given all 40,000 lines, it returns exactly the maximum.
  EXPECT_EQ(DosBoxMountedFolders(conf, places.home).size(), kMaxGamePlaces);
  const Strings usual = UsualGamePlaces(places.home, places.program);
  EXPECT_LE(usual.size(), kMaxGamePlaces);
  // The first lines' folders are searched; the 30,000th line is never read.
  EXPECT_EQ(places.Found(), Strings{"home/m3/"});

  // The program's folder comes before mounted folders, so this game moves to the front of the
  // results.
  places.Plant("prog/DUKE3D.EXE");
  EXPECT_EQ(places.Found(), (Strings{"prog/", "home/m3/"}));
  GameSearchLimits one_folder;
  // One folder may be tried. That is prog, so m3 is no longer reached.
  one_folder.folders = 1;
  EXPECT_EQ(places.Found(one_folder), Strings{"prog/"});
  GameSearchLimits no_time;
  // The time is used up at the start, so nothing is reported although two games are within reach.
  no_time.seconds = 0;
  EXPECT_EQ(places.Found(no_time), Strings{});
  // Set before the search begins, which makes the result independent of thread timing.
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(FindGameFolders(usual, GameSearchLimits(), &stopped), Strings{});
  // A stopped call may still return the fixed places. rfind with position 0 tests for a prefix,
  // and folders named m plus a number come from the configuration alone.
  for (const std::string& place : UsualGamePlaces(places.home, places.program, &stopped))
    EXPECT_NE(place.rfind(places.home + "/m", 0), 0u) << place;  // no configuration was read
}

// Works on text alone, so none of the folders need exist. Keywords and section names match in any
// case, a quoted path keeps its blanks, options after the folder are ignored, and "~" becomes the
// home folder passed in.
TEST(GameSearch, MountLinesOfTheDosBoxConfiguration) {
  const struct {
    const char* text;
    Strings expected;
  } cases[] = {
      {"[autoexec]\nmount c /games/dos\n", {"/games/dos"}},
      {"[autoexec]\r\nMOUNT C: /games/dos\r\n", {"/games/dos"}},
      {"[autoexec]\nmount c ~/dos\nmount d ~\n", {"/home/p/dos", "/home/p"}},
      {"[autoexec]\nmount d \"/media/my cd\" -t cdrom\n", {"/media/my cd"}},
      {"[autoexec]\n@mount e /x\n  mount f /y  \n", {"/x", "/y"}},
      // Not a mount of a folder.
      {"[autoexec]\nmount -u c\nmount c\nimgmount d /cd.iso -t iso\nmount cc /x\n", {}},
      {"[autoexec]\n# mount c /commented\nrem mount c /remark\n", {}},
      // Outside [autoexec] a line is a setting, not a command.
      {"mount c /top\n[dosbox]\nmount c /setting\n[AutoExec]\nmount c /run\n[ipx]\nmount c /z\n",
       {"/run"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosBoxMountedFolders(c.text, "/home/p"), c.expected) << c.text;
}

// Only a "~" that is the whole text or is followed by a slash at the start is replaced. The join
// makes one slash: "~/games" gives "/home/p/games" for "/home/p/" and "/games" for "/". With an
// empty home the text stays as typed.
TEST(GameSearch, HomeShorthandOfTypedPaths) {
  const struct {
    const char* text;
    const char* home;
    const char* expected;
  } cases[] = {
      {"~", "/home/p", "/home/p"},
      {"~/", "/home/p", "/home/p/"},
      {"~/games/duke3d/", "/home/p", "/home/p/games/duke3d/"},
      {"~/games", "/home/p/", "/home/p/games"},
      {"~/games", "/", "/games"},
      {"~other/games", "/home/p", "~other/games"},
      {"/games/~/x", "/home/p", "/games/~/x"},
      {"games/~", "/home/p", "games/~"},
      {"~/games", "", "~/games"},
      {"", "/home/p", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandHome(c.text, c.home), c.expected) << c.text;
}

}  // namespace
}  // namespace fnrx::test
