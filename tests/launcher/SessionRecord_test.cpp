// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's record of what it has out: its folder (the user's own or none), its bytes
// (every byte a name may hold survives; a cut or foreign record is refused), its writer (a
// failure at every write leaves the old record whole), and the rule that keeps two launchers
// off each other's files (a record is acted on only once its launcher no longer runs).
#include "launcher/SessionRecord.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/FaultSupport.h"
#include "TestSupport.h"
#include "launcher/SessionRecovery.h"
#include "os/FileReplace.h"

namespace fnrx::test {
namespace {

SessionRecordContent Sample() {
  SessionRecordContent c;
  MapOutEntry m;
  m.working = "/game/EVIL\r.bashrc\rX.MAP";
  m.home = std::string(
      "/maps/A\nB\x1a"
      "C\xff"
      "D.MAP");
  m.copy = FileIdentity{1, 2, 3, std::string(32, '\x1a')};
  m.home_was = FileIdentity{4, 5, 6, std::string(32, '\xff')};
  c.map_out = m;
  c.hidden = HiddenFileEntry{"/game/COMMIT.EX_", "/game/COMMIT.EXE", FileIdentity{7, 8, 9, ""}};
  c.scratch.push_back(ScratchEntry{"/game/.DUKE3D.CFG.fnrx-\r\n\x1a\xff", 10, 11});
  c.scratch.push_back(ScratchEntry{std::string(4000, '\xff'), 12, 13});
  return c;
}

TEST(SessionRecord, NamesSurviveEveryByteAndACutOrForeignRecordIsRefused) {
  const SessionRecordContent c = Sample();
  const std::string bytes = EncodeSessionRecord(c);
  SessionRecordContent back;
  ASSERT_TRUE(DecodeSessionRecord(bytes, back));
  ASSERT_TRUE(back.map_out && back.hidden);
  EXPECT_EQ(back.map_out->working, c.map_out->working);
  EXPECT_EQ(back.map_out->home, c.map_out->home);
  EXPECT_TRUE(back.map_out->copy == c.map_out->copy);
  EXPECT_TRUE(back.map_out->home_was == c.map_out->home_was);
  EXPECT_EQ(back.hidden->hidden, c.hidden->hidden);
  EXPECT_EQ(back.hidden->back, c.hidden->back);
  EXPECT_TRUE(back.hidden->file == c.hidden->file);
  ASSERT_EQ(back.scratch.size(), 2u);
  EXPECT_EQ(back.scratch[0].path, c.scratch[0].path);
  EXPECT_EQ(back.scratch[1].path, c.scratch[1].path);
  EXPECT_EQ(back.scratch[1].ino, 13u);

  // Every cut, an extra byte, another magic or version: refused whole.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SessionRecordContent cut;
    EXPECT_FALSE(DecodeSessionRecord(bytes.substr(0, n), cut)) << n;
  }
  SessionRecordContent other;
  EXPECT_FALSE(DecodeSessionRecord(bytes + "x", other));
  std::string magic = bytes;
  magic[0] ^= 1;
  EXPECT_FALSE(DecodeSessionRecord(magic, other));
  std::string version = bytes;
  version[8] = 2;
  EXPECT_FALSE(DecodeSessionRecord(version, other));
  // The old kind of record, lines of two paths, is no record at all.
  EXPECT_FALSE(DecodeSessionRecord("/game/E1L1.MAP\r\n/maps/E1L1.MAP\r\n", other));
}

TEST(SessionRecord, TheFolderIsTheUsersOwnOrThereIsNone) {
  TempDir tmp;
  {
    StateHomeGuard state(tmp / "state");
    const std::string folder = LauncherStateFolder();
    EXPECT_EQ(folder, tmp / "state/fnrx32/");
    EXPECT_EQ(ModeOf(folder.substr(0, folder.size() - 1)), S_IFDIR | 0700);
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    EXPECT_EQ(LauncherStateFolder(), "");
    ASSERT_EQ(chmod(folder.c_str(), 0702), 0);
    EXPECT_EQ(LauncherStateFolder(), "");
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), 4321, 4321), 0);
      EXPECT_EQ(LauncherStateFolder(), "");
      ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(LauncherStateFolder(), folder);
  }
  {
    // A link in the folder's place, to a folder of the right kind: refused too.
    MakeDir(tmp / "elsewhere/");
    ASSERT_EQ(chmod((tmp / "elsewhere").c_str(), 0700), 0);
    MakeDir(tmp / "linked/");
    ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "linked/fnrx32").c_str()), 0);
    StateHomeGuard state(tmp / "linked");
    EXPECT_EQ(LauncherStateFolder(), "");
  }
  {
    // Without XDG_STATE_HOME (or with a relative one): below the home folder.
    StateHomeGuard state("relative/state");
    const std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (tmp / "home").c_str(), 1);
    EXPECT_EQ(LauncherStateFolder(), tmp / "home/.local/state/fnrx32/");
    setenv("HOME", saved.c_str(), 1);
  }
}

// A record with something out, then a change whose writing fails at each byte in turn (a file
// size limit), at the creation of its scratch file (a read-only folder) and on a full disk:
// the record on the disk is the old one each time, and no scratch file of it stays.
TEST(SessionRecord, AFailureAtEveryWriteLeavesTheOldRecordWhole) {
  const std::string report = RunBounded([]() -> std::string {
    TempDir tmp;
    StateHomeGuard state(tmp.Path());
    const std::string folder = LauncherStateFolder();
    SessionRecord record;
    if (!record.Open(folder)) return "not opened";
    const std::string path = folder + record.Name() + ".rec";
    SessionRecordContent old_content = Sample();
    old_content.hidden.reset();
    old_content.scratch.clear();
    record.SetMapOut(*old_content.map_out);
    const std::string old_bytes = ReadFile(path);
    if (old_bytes != EncodeSessionRecord(old_content)) return "first record not written";
    SessionRecordContent new_content = old_content;
    new_content.hidden = Sample().hidden;
    const std::size_t new_size = EncodeSessionRecord(new_content).size();

    const auto check = [&](const std::string& step) -> std::string {
      if (ReadFile(path) != old_bytes) return step + ": the old record changed";
      for (const std::string& name : ListNames(folder))
        if (IsScratchName(name)) return step + ": scratch file " + name + " stays";
      return "";
    };
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    for (std::size_t limit = 0; limit < new_size; ++limit) {
      rlimit l = saved;
      l.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &l);
      record.SetHidden(*new_content.hidden);
      setrlimit(RLIMIT_FSIZE, &saved);
      if (std::string e = check("limit " + std::to_string(limit)); !e.empty()) return e;
      record.ClearHidden();
      if (std::string e = check("after limit " + std::to_string(limit)); !e.empty()) return e;
    }
    try {
      ReadOnlyMount read_only(folder);
      record.SetHidden(*new_content.hidden);
      if (std::string e = check("read-only folder"); !e.empty()) return e;
    } catch (const std::runtime_error&) {
      // No mounts here: the limits above stand for it.
    }
    record.ClearHidden();
    // And without a fault the change is written.
    record.SetHidden(*new_content.hidden);
    SessionRecordContent back;
    if (!DecodeSessionRecord(ReadFile(path), back) || !back.hidden) return "change not written";
    return "";
  });
  EXPECT_EQ(report, "");
}

TEST(SessionRecord, FullDiskLeavesTheOldRecordWhole) {
  const std::string report = RunBounded([]() -> std::string {
    std::unique_ptr<FullableDisk> disk;
    try {
      disk = std::make_unique<FullableDisk>(DiskFault::kSmallFileSystem, 64 * 1024);
    } catch (const std::runtime_error& e) {
      return std::string("skip: ") + e.what();
    }
    StateHomeGuard state(disk->Path());
    const std::string folder = LauncherStateFolder();
    SessionRecord record;
    if (!record.Open(folder)) return "not opened";
    record.SetMapOut(*Sample().map_out);
    const std::string path = folder + record.Name() + ".rec";
    const std::string old_bytes = ReadFile(path);
    disk->MakeFull();
    record.SetHidden(*Sample().hidden);
    disk->Free();
    if (ReadFile(path) != old_bytes) return "the old record changed";
    for (const std::string& name : ListNames(folder))
      if (IsScratchName(name)) return "scratch file " + name + " stays";
    return "";
  });
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// Launcher A runs and has a scratch file open; launcher B was killed with one open. A start
// (of a third) removes B's and never A's, nor any file that merely has a scratch file's name.
TEST(SessionRecord, TwoLaunchersNeverRemoveEachOthersScratchFiles) {
  TempDir tmp;
  StateHomeGuard state(tmp / "state");
  const std::string folder = LauncherStateFolder();
  const std::string dir = tmp / "game/";
  MakeDir(dir);
  WriteFile(dir + ".E1L1.MAP.fnrx-a1B2c3", "the player's, named like a scratch file");
  WriteFile(dir + ".fnrx-Zz9Yy8", "an archive's");

  // B: a scratch file of its own, then killed while writing it.
  const std::string killed = RunBounded([&]() -> std::string {
    SessionRecord b;
    if (!b.Open(folder)) return "not opened";
    SetScratchJournal(&b);
    FileReplacement out(dir + "B.MAP", ReplaceRules());
    out.Write("half of B");
    raise(SIGKILL);
    return "not killed";
  });
  ASSERT_EQ(killed.rfind("child ended abnormally", 0), 0u) << killed;

  // A: runs, with a live scratch file.
  SessionRecord a;
  ASSERT_TRUE(a.Open(folder));
  ScratchJournal* before = SetScratchJournal(&a);
  auto live = std::make_unique<FileReplacement>(dir + "A.MAP", ReplaceRules());
  live->Write("all of A");
  std::vector<std::string> scratch;
  for (const std::string& name : ListNames(dir))
    if (IsScratchName(name)) scratch.push_back(name);
  ASSERT_EQ(scratch.size(), 4u);  // two planted, B's and A's

  // A third launcher starts: B's record is settled, A's is A's own business.
  const std::vector<std::string> told = RecoverLeftSessions(folder, "session-third");
  EXPECT_TRUE(told.empty());
  std::vector<std::string> after;
  for (const std::string& name : ListNames(dir))
    if (IsScratchName(name)) after.push_back(name);
  EXPECT_EQ(after.size(), 3u);
  EXPECT_TRUE(Exists(dir + ".E1L1.MAP.fnrx-a1B2c3"));
  EXPECT_TRUE(Exists(dir + ".fnrx-Zz9Yy8"));
  EXPECT_FALSE(Exists(dir + "B.MAP"));
  // A's write goes on and ends well.
  live->Commit();
  live.reset();
  SetScratchJournal(before);
  EXPECT_EQ(ReadFile(dir + "A.MAP"), "all of A");
  EXPECT_TRUE(a.Content().Empty());
  // B's record and lock are gone; A's lock stays while it runs, and goes with a clean end.
  EXPECT_EQ(ListNames(folder), (std::vector<std::string>{a.Name() + ".lock"}));
  a.Close();
  EXPECT_TRUE(ListNames(folder).empty());
}

}  // namespace
}  // namespace fnrx::test
