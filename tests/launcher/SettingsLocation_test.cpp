// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file lives: beside the program when it is there or the program's folder
// takes new files, else in the user's configuration directory, whose folder the first write
// creates.
#include "launcher/SettingsLocation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "../support/IsolatedMounts.h"
#include "FakeMainView.h"
#include "TestSupport.h"
#include "launcher/Launcher.h"
#include "launcher/Settings.h"
#include "os/UserDirs.h"

namespace fnrx {
namespace {

using test::ErrorOf;
using test::Exists;
using test::FakeMainView;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kHelpLines =
    "\r\n1. Directory of Duke3D.exe (ending with \"/\"!)\r\n"
    "2. Map file directory (ending with \"/\"!)\r\n3. Name of Player (in capitals!)\r\n"
    "4. Number of players (1-8)\r\n";

// Sets an environment variable (or removes it) for its lifetime.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct PlaceCase {
  const char* what;
  bool program_dir_read_only;
  const char* file_beside;  // a settings file already beside the program, or nullptr
  bool with_config_home;
  bool expect_beside;
};

TEST(SettingsLocation, BesideTheProgramOrInTheUsersConfigurationDirectory) {
  const PlaceCase cases[] = {
      {"a folder that takes new files (a portable copy)", false, nullptr, true, true},
      {"a settings file already beside a read-only program", true, "FNRX32.INI", true, true},
      {"the file beside it in another case", true, "fnrx32.ini", true, true},
      {"a read-only program folder without the file (a system install)", true, nullptr, true,
       false},
      {"no configuration directory to go to", true, nullptr, false, true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string bin = tmp / "bin/";
    MakeDir(bin);
    if (c.file_beside) WriteFile(bin + c.file_beside, "x\r\n");
    const std::string config = c.with_config_home ? tmp / "config" : "";
    const std::string expected =
        c.expect_beside ? bin + "FNRX32.INI" : tmp / "config/fnrx32/FNRX32.INI";
    // A read-only mount holds even for root, who may write into any folder otherwise.
    const std::string report = test::RunIsolated([&]() -> std::string {
      if (c.program_dir_read_only && !test::BindReadOnly(bin)) return "skip: no bind mount";
      const std::string path = SettingsPathFor(bin, config);
      return path == expected ? "" : "got " + path;
    });
    if (test::IsSkip(report)) GTEST_SKIP() << report;
    EXPECT_EQ(report, "") << c.what;
  }
}

TEST(SettingsLocation, ProgramFolderThatTakesNewFilesIsTold) {
  TempDir tmp;
  MakeDir(tmp / "bin");
  WriteFile(tmp / "file", "");
  EXPECT_TRUE(DirectoryTakesNewFiles(tmp / "bin/"));
  EXPECT_FALSE(DirectoryTakesNewFiles(tmp / "file"));
  EXPECT_FALSE(DirectoryTakesNewFiles(tmp / "missing/"));
  EXPECT_FALSE(DirectoryTakesNewFiles(""));
  const std::string report = test::RunIsolated([&]() -> std::string {
    if (!test::BindReadOnly(tmp / "bin")) return "skip: no bind mount";
    return DirectoryTakesNewFiles(tmp / "bin/") ? "read-only folder takes new files" : "";
  });
  if (test::IsSkip(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

TEST(SettingsLocation, ConfigurationDirectoryFollowsXdgRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expected;
  } cases[] = {
      {"/x/conf", "/home/duke", "/x/conf/"},
      {"/x/conf/", "/home/duke", "/x/conf/"},
      {std::nullopt, "/home/duke", "/home/duke/.config/"},
      {"", "/home/duke/", "/home/duke/.config/"},
      {"relative/conf", "/home/duke", "/home/duke/.config/"},  // invalid, ignored
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(UserConfigHome(), c.expected) << c.xdg.value_or("(unset)");
  }
}

TEST(SettingsLocation, FolderIsCreatedForTheUserOnly) {
  TempDir tmp;
  const std::string path = tmp / "config/fnrx32/FNRX32.INI";
  CreateSettingsFolder(path);
  struct stat st;
  ASSERT_EQ(::stat((tmp / "config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((tmp / "config/fnrx32").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(Exists(path));

  // An existing folder is left as it is, with what it holds.
  ::chmod((tmp / "config/fnrx32").c_str(), 0755);
  WriteFile(tmp / "config/fnrx32/other", "keep");
  CreateSettingsFolder(path);
  ASSERT_EQ(::stat((tmp / "config/fnrx32").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(ReadFile(tmp / "config/fnrx32/other"), "keep");
}

// Every file of the launcher's own goes through one writer: whichever is written first (the
// map preview's place, the network choice, the settings), the settings folder in the
// configuration directory ends private, also when another program made it with the default
// mode; a folder beside the program is the player's own and keeps its mode.
TEST(SettingsLocation, OwnFilesKeepTheConfigurationFolderPrivate) {
  TempDir tmp;
  const EnvVar xdg("XDG_CONFIG_HOME", tmp / "config");
  const auto mode = [](const std::string& dir) {
    struct stat st {};
    EXPECT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    return st.st_mode & 07777;
  };
  for (const char* name : {"mappreview.ini", "NETWORK.INI", "FNRX32.INI"}) {
    SCOPED_TRACE(name);
    for (const bool premade : {false, true}) {
      if (premade) {
        MakeDir(tmp / "config/fnrx32");
        ::chmod((tmp / "config/fnrx32").c_str(), 0755);
      }
      WriteOwnFile(tmp / (std::string("config/fnrx32/") + name), "x=1\n");
      EXPECT_EQ(mode(tmp / "config/fnrx32"), 0700u);
      EXPECT_EQ(ReadFile(tmp / (std::string("config/fnrx32/") + name)), "x=1\n");
      ::unlink((tmp / (std::string("config/fnrx32/") + name)).c_str());
      ::rmdir((tmp / "config/fnrx32").c_str());
    }
  }
  MakeDir(tmp / "portable");
  ::chmod((tmp / "portable").c_str(), 0755);
  WriteOwnFile(tmp / "portable/mappreview.ini", "x=1\n");
  EXPECT_EQ(mode(tmp / "portable"), 0755u);
}

TEST(SettingsLocation, FileInTheFolderPlaceIsAnErrorAndKept) {
  TempDir tmp;
  MakeDir(tmp / "config");
  WriteFile(tmp / "config/fnrx32", "a file of the user's");
  EXPECT_EQ(ErrorOf([&] { CreateSettingsFolder(tmp / "config/fnrx32/FNRX32.INI"); }),
            "Invalid filename");
  EXPECT_EQ(ReadFile(tmp / "config/fnrx32"), "a file of the user's");
}

// The first end of a launcher whose settings belong in a configuration directory that does
// not exist yet writes the nine lines there.
TEST(SettingsLocation, FirstShutDownCreatesTheFolderAndWritesTheNineLines) {
  TempDir tmp;
  test::CurrentDirGuard cwd;
  MakeDir(tmp / "home");
  const std::string settings = tmp / "home/.config/fnrx32/FNRX32.INI";
  FakeMainView view;
  Launcher launcher(view, settings);
  view.Attach(&launcher);
  EXPECT_EQ(ErrorOf([&] { launcher.FormCreate(); }), "File not found");
  launcher.State().PlayerName = "DUKE";
  launcher.State().NumPlayers = 3;
  EXPECT_EQ(ErrorOf([&] { launcher.FormDestroy(); }), "(no error)");
  EXPECT_EQ(ReadFile(settings), "\r\n\r\nDUKE\r\n3\r\n" + kHelpLines);

  // The next start reads them from there.
  FakeMainView view2;
  Launcher launcher2(view2, settings);
  view2.Attach(&launcher2);
  ErrorOf([&] { launcher2.FormCreate(); });
  EXPECT_EQ(launcher2.State().PlayerName, "DUKE");
  EXPECT_EQ(launcher2.State().NumPlayers, 3);
}

}  // namespace
}  // namespace fnrx
