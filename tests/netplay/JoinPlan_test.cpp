// SPDX-License-Identifier: GPL-3.0-or-later
// The joiner's decision against a real host server (and scripted strangers) on 127.0.0.1.
#include "netplay/JoinPlan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "../support/MapWriter.h"
#include "NetplayTestSupport.h"
#include "TestSupport.h"
#include "netplay/ExchangeServer.h"

namespace fnrx {
namespace {

using test::FakePeer;
using test::TempDir;

// Two players' folders: the host's game, the joiner's game and maps.
struct Players {
  TempDir root;
  std::string host_game, join_game, join_maps;
  std::string map = test::SmallMap(4, 'p');
  ExchangeServer server;

  Players() {
    host_game = root / "host/";
    join_game = root / "join/";
    join_maps = root / "joinmaps/";
    for (const std::string& d : {host_game, join_game, join_maps, root / "hostmaps/"})
      test::MakeDir(d);
    for (const std::string& g : {host_game, join_game}) {
      test::WriteFile(g + "GAME.CON", "define GAME 1\r\n");
      test::WriteFile(g + "USER.CON", "define USER 2\r\n");
    }
    test::WriteFile(root / "hostmaps/HOSTMAP.MAP", map);
  }
  // Starts the host's server for its game with the map hostmap (or none).
  void Host(const std::string& dos_name = "HOSTMAP.MAP", bool with_map = true) {
    GameDescription d;
    std::string bytes;
    ASSERT_EQ(
        DescribeGame(host_game, with_map ? root / "hostmaps/HOSTMAP.MAP" : "", dos_name, &d, &bytes)
            .Error(),
        "");
    ASSERT_TRUE(server.Start("127.0.0.1", 0, d, bytes).Ok());
  }
  JoinPlan Join() { return PlanJoin("127.0.0.1", server.Port(), join_game, join_maps); }
  std::string JoinTree() const {
    return test::DescribeTree(join_game) + test::DescribeTree(join_maps);
  }
};

TEST(JoinPlan, DifferingScriptsAreNamedAndNothingChanges) {
  const struct {
    const char* what;
    std::function<void(Players&)> change;
    const char* named;
  } cases[] = {
      {"one byte of GAME.CON",
       [](Players& p) { test::WriteFile(p.join_game + "GAME.CON", "define GAME 2\r\n"); },
       "GAME.CON."},
      {"USER.CON missing here", [](Players& p) { ::unlink((p.join_game + "USER.CON").c_str()); },
       "USER.CON."},
      {"DEFS.CON only here", [](Players& p) { test::WriteFile(p.join_game + "DEFS.CON", "x"); },
       "DEFS.CON."},
      {"two of them",
       [](Players& p) {
         test::WriteFile(p.join_game + "GAME.CON", "");
         test::WriteFile(p.join_game + "USER.CON", "define USER 2\r\n ");
       },
       "GAME.CON, USER.CON."},
  };
  for (const auto& c : cases) {
    Players p;
    c.change(p);
    p.Host();
    const std::string before = p.JoinTree();
    const JoinPlan plan = p.Join();
    EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kRefused) << c.what;
    EXPECT_NE(plan.refusal.find(std::string("differ from the host's: ") + c.named),
              std::string::npos)
        << c.what << ": " << plan.refusal;
    EXPECT_EQ(p.JoinTree(), before) << c.what;
  }
}

TEST(JoinPlan, AMapOfTheSameContentIsUsedAsItIs) {
  Players p;
  test::WriteFile(p.join_maps + "OTHER.MAP", test::SmallMap(4, 'q'));  // same size
  test::WriteFile(p.join_maps + "MINE.MAP", p.map);
  p.Host();
  const std::string before = p.JoinTree();
  const JoinPlan plan = p.Join();
  ASSERT_EQ(plan.outcome, JoinPlan::Outcome::kPlay) << plan.refusal;
  EXPECT_EQ(plan.map_path, p.join_maps + "MINE.MAP");
  EXPECT_NE(plan.info.find("HOSTMAP.MAP"), std::string::npos);
  EXPECT_EQ(p.JoinTree(), before);
}

TEST(JoinPlan, AMissingMapIsReceivedUnderTheHostsNameBesideThePlayersOwn) {
  Players p;
  // The player's own map of that name (other content) and a link that must not be followed.
  const std::string own = test::SmallMap(1, 'o');
  test::WriteFile(p.join_maps + "HOSTMAP.MAP", own);
  p.Host("hostmap.map");
  const JoinPlan plan = p.Join();
  ASSERT_EQ(plan.outcome, JoinPlan::Outcome::kPlay) << plan.refusal;
  const std::string folder = p.join_maps + "RECEIVED/" + Sha256Hex(p.map).substr(0, 16);
  EXPECT_EQ(plan.map_path, folder + "/HOSTMAP.MAP");
  EXPECT_EQ(test::ReadFile(plan.map_path), p.map);
  EXPECT_EQ(test::ReadFile(p.join_maps + "HOSTMAP.MAP"), own);
  EXPECT_EQ(test::ModeOf(p.join_maps + "RECEIVED") & 07777, 0700u);
  EXPECT_EQ(test::ListNames(folder), std::vector<std::string>{"HOSTMAP.MAP"});
  EXPECT_NE(plan.info.find(plan.map_path), std::string::npos);
  // A second join finds it and writes nothing.
  const std::string before = p.JoinTree();
  const JoinPlan again = p.Join();
  EXPECT_EQ(again.map_path, plan.map_path);
  EXPECT_EQ(p.JoinTree(), before);
}

TEST(JoinPlan, TheReceivedFolderNeverReplacesOrFollowsAnything) {
  // Another file already under the received name: kept, and the join is refused.
  {
    Players p;
    const std::string folder = p.join_maps + "RECEIVED/" + Sha256Hex(p.map).substr(0, 16);
    test::MakeDir(p.join_maps + "RECEIVED");
    test::MakeDir(folder);
    test::WriteFile(folder + "/HOSTMAP.MAP", "mine");
    p.Host();
    const std::string before = p.JoinTree();
    const JoinPlan plan = p.Join();
    EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kRefused);
    EXPECT_NE(plan.refusal.find("already exists with other content"), std::string::npos)
        << plan.refusal;
    EXPECT_EQ(p.JoinTree(), before);
  }
  // The received folder is a link to a folder elsewhere: refused, the folder stays empty.
  {
    Players p;
    test::MakeDir(p.root / "elsewhere");
    ASSERT_EQ(::symlink((p.root / "elsewhere").c_str(), (p.join_maps + "RECEIVED").c_str()), 0);
    p.Host();
    const JoinPlan plan = p.Join();
    EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kRefused);
    EXPECT_NE(plan.refusal.find("is a link or not a folder"), std::string::npos) << plan.refusal;
    EXPECT_TRUE(test::ListNames(p.root / "elsewhere").empty());
  }
}

// A received folder (RECEIVED, or the one for the map's content in it) that another user owns
// or may write is not used: that user could swap the checked map under the name the game is
// given. The join is refused with the reason, and nothing is written into it.
TEST(JoinPlan, AReceivedFolderOthersOwnOrMayWriteIsNotUsed) {
  struct Case {
    const char* what;
    bool hash_folder;  // the folder of the map's content rather than RECEIVED itself
    bool other_owner;  // chowned to nobody (65534); else mode 0777
    const char* reason;
  };
  const Case cases[] = {
      {"RECEIVED of another user", false, true, "belongs to another user"},
      {"RECEIVED open to all", false, false, "may be written by other users"},
      {"content folder of another user", true, true, "belongs to another user"},
      {"content folder open to all", true, false, "may be written by other users"},
  };
  for (const Case& c : cases) {
    if (c.other_owner && ::geteuid() != 0) continue;  // only root can give a folder away
    Players p;
    const std::string received = p.join_maps + "RECEIVED";
    const std::string folder = received + "/" + Sha256Hex(p.map).substr(0, 16);
    test::MakeDir(received);
    if (c.hash_folder) test::MakeDir(folder);
    const std::string target = c.hash_folder ? folder : received;
    if (c.other_owner)
      ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0) << c.what;
    else
      ASSERT_EQ(::chmod(target.c_str(), 0777), 0) << c.what;
    p.Host();
    const std::string before = p.JoinTree();
    const JoinPlan plan = p.Join();
    EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kRefused) << c.what;
    EXPECT_NE(plan.refusal.find(c.reason), std::string::npos) << c.what << ": " << plan.refusal;
    EXPECT_NE(plan.refusal.find(target), std::string::npos) << c.what << ": " << plan.refusal;
    EXPECT_EQ(plan.map_path, "") << c.what;
    EXPECT_EQ(p.JoinTree(), before) << c.what;
  }
  // The player's own folders, writable by no one else, are used.
  Players p;
  test::MakeDir(p.join_maps + "RECEIVED");
  ASSERT_EQ(::chmod((p.join_maps + "RECEIVED").c_str(), 0755), 0);
  p.Host();
  const JoinPlan plan = p.Join();
  EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kPlay) << plan.refusal;
}

TEST(JoinPlan, AHostWithoutMapOrWithoutLauncher) {
  Players p;
  p.Host("", false);
  JoinPlan plan = p.Join();
  EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kPlay);
  EXPECT_EQ(plan.map_path, "");
  const unsigned port = p.server.Port();
  p.server.Stop();
  plan = PlanJoin("127.0.0.1", port, p.join_game, p.join_maps);
  EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kAsBefore);
}

// A map whose counts and size hold together but whose first room's walls lie past the last
// wall: the DOS game would read beyond its walls.
std::string BrokenMap() {
  test::TestMap m;
  m.Room(0, 0, 1024);
  m.sectors[0].wallptr = 50;
  return m.Bytes();
}

// The digest of what is served, as an honest description of a bad map has it.
std::string Truthful(const std::string& served) {
  return Sha256Hex(served);
}

// Hostile hosts whose description passes but whose map does not: nothing is kept anywhere.
TEST(JoinPlan, AHostileHostsMapLeavesNothingBehind) {
  const struct {
    const char* what;
    std::function<std::string(const std::string& map)> serve;        // the bytes served for the map
    std::function<std::string(const std::string& served)> describe;  // the digest described
    const char* reason_part;
  } cases[] = {
      {"bytes not matching the digest",
       [](const std::string& m) {
         std::string o = m;
         o[25] ^= 0x40;
         return o;
       },
       [](const std::string&) { return Sha256Hex(test::SmallMap(4, 'p')); },
       "does not match its SHA-256"},
      // The host describes what it serves truthfully; the map itself is what the DOS game
      // cannot load, and the reader's reason reaches the player.
      {"not a map at all", [](const std::string&) { return std::string(300, 'x'); }, Truthful,
       "HOSTMAP.MAP cannot be played. This map is damaged"},
      {"a map of version 8",
       [](const std::string& m) {
         std::string o = m;
         o[0] = 8;
         return o;
       },
       Truthful,
       "HOSTMAP.MAP cannot be played. This map is version 8; the DOS game reads version 7 maps."},
      {"another game's encrypted map", [](const std::string& m) { return "BLM\x1a" + m.substr(4); },
       Truthful, "HOSTMAP.MAP cannot be played. This is an encrypted map of another BUILD game"},
      {"a map whose walls lead nowhere", [](const std::string&) { return BrokenMap(); }, Truthful,
       "HOSTMAP.MAP cannot be played. This map is damaged"},
      {"a map cut short", [](const std::string& m) { return m.substr(0, m.size() - 10); }, Truthful,
       "HOSTMAP.MAP cannot be played. This map is damaged"},
  };
  for (const auto& c : cases) {
    Players p;
    const std::string served = c.serve(p.map);
    const std::string doc = "FNRX32-GAME 1\nmap HOSTMAP.MAP " + std::to_string(served.size()) +
                            " " + c.describe(served) + "\nscript GAME.CON 15 " +
                            Sha256Hex(std::string("define GAME 1\r\n")) + "\nscript USER.CON 15 " +
                            Sha256Hex(std::string("define USER 2\r\n")) +
                            "\nscript DEFS.CON absent\n";
    FakePeer peer(
        [&](int fd, const std::atomic<bool>&) {
          // The first connection asks for the description, the second for the map.
          static thread_local int n = 0;
          const std::string body = n++ % 2 == 0 ? doc : served;
          FakePeer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
        },
        2);
    const std::string before = p.JoinTree();
    const JoinPlan plan = PlanJoin("127.0.0.1", peer.Port(), p.join_game, p.join_maps);
    EXPECT_EQ(plan.outcome, JoinPlan::Outcome::kRefused) << c.what;
    EXPECT_NE(plan.refusal.find(c.reason_part), std::string::npos)
        << c.what << ": " << plan.refusal;
    EXPECT_EQ(plan.map_path, "");
    // Not a byte written: no received folder, no scratch file, nothing under the map's name.
    EXPECT_EQ(p.JoinTree(), before) << c.what;
  }
}

TEST(JoinPlan, ACancelledJoinEndsWhileTheHostTricklesItsMapAndWritesNothing) {
  Players p;
  const std::string doc = "FNRX32-GAME 1\nmap HOSTMAP.MAP " + std::to_string(p.map.size()) + " " +
                          Sha256Hex(p.map) + "\nscript GAME.CON 15 " +
                          Sha256Hex(std::string("define GAME 1\r\n")) + "\nscript USER.CON 15 " +
                          Sha256Hex(std::string("define USER 2\r\n")) +
                          "\nscript DEFS.CON absent\n";
  std::atomic<bool> trickling{false};
  FakePeer peer(
      [&](int fd, const std::atomic<bool>& stop) {
        static thread_local int n = 0;
        if (n++ == 0) {
          FakePeer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(doc.size()) +
                                    "\r\n\r\n" + doc);
          return;
        }
        // The map, a byte now and then, never all of it while the test runs.
        FakePeer::SendAll(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(p.map.size()) + "\r\n\r\n");
        for (std::size_t i = 0; i + 1 < p.map.size() && !stop; ++i) {
          if (!FakePeer::SendAll(fd, p.map.substr(i, 1))) return;
          trickling = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      },
      2);
  const std::string before = p.JoinTree();
  // Bounds far beyond the test's time: only the cancel ends this join.
  ExchangeClientLimits limits;
  limits.document_ms = limits.map_ms = 3600000;
  Task<JoinPlan> join([&](const CancelToken& cancel) {
    return PlanJoin("127.0.0.1", peer.Port(), p.join_game, p.join_maps, limits, &cancel);
  });
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!trickling && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(trickling);
  EXPECT_FALSE(join.Done());
  join.Cancel();
  while (!join.Done() && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(join.Done());
  const std::optional<JoinPlan> plan = join.TakeResult();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->outcome, JoinPlan::Outcome::kRefused);
  EXPECT_EQ(plan->map_path, "");
  EXPECT_EQ(p.JoinTree(), before);
}

TEST(JoinPlan, ACancelledStoreMakesNothing) {
  TempDir dir;
  const std::string maps = dir.Path() + "/";
  const std::string map = test::SmallMap(1, 'c');
  CancelToken cancel;
  cancel.Cancel();
  const Result<std::string> stored = StoreReceivedMap(maps, "A.MAP", map, Sha256Hex(map), &cancel);
  EXPECT_FALSE(stored.Ok());
  EXPECT_EQ(stored.Value(), "");
  EXPECT_TRUE(test::ListNames(dir.Path()).empty());
}

TEST(JoinPlan, StoreLeavesNoScratchFileOnFailure) {
  TempDir dir;
  const std::string maps = dir.Path() + "/";
  const std::string map = test::SmallMap(1, 's');
  const std::string sha = Sha256Hex(map);
  test::MakeDir(dir / "RECEIVED");
  test::MakeDir(dir / ("RECEIVED/" + sha.substr(0, 16)));
  // The folder takes no new file: the store fails and leaves the folder as it was.
  ::chmod((dir / ("RECEIVED/" + sha.substr(0, 16))).c_str(), 0500);
  const Result<std::string> stored = StoreReceivedMap(maps, "A.MAP", map, sha);
  const std::string path = stored.Value();
  if (::geteuid() != 0) {
    EXPECT_FALSE(stored.Ok());
    EXPECT_NE(stored.Error(), "");
    EXPECT_EQ(path, "");
  }
  ::chmod((dir / ("RECEIVED/" + sha.substr(0, 16))).c_str(), 0700);
  for (const std::string& name : test::ListNames(dir / ("RECEIVED/" + sha.substr(0, 16))))
    EXPECT_EQ(name, path.empty() ? "" : "A.MAP");
  // Names a peer could send are refused before anything is made.
  for (const char* bad : {"../A.MAP", "A/B.MAP", "..", "A.MAP\n"}) {
    const Result<std::string> refused = StoreReceivedMap(maps, bad, map, sha);
    EXPECT_FALSE(refused.Ok()) << bad;
    EXPECT_NE(refused.Error(), "") << bad;
  }
}

TEST(JoinPlan, OnlyAMapTheDosGameLoadsIsAccepted) {
  // The most the DOS game takes: 1024 sectors, 8192 walls, 4096 sprites.
  test::TestMap largest;
  for (int i = 0; i < 1024; ++i) largest.Room((i % 32) * 2048, (i / 32) * 2048, 1024);
  largest.walls.resize(8192, largest.walls.back());
  for (int i = 0; i < 4096; ++i) largest.Sprite(1405, 0, 0, 100, 100, 0, 0);
  ASSERT_EQ(ReceivedMapRefusal(test::SmallMap(1, 'a')), "");
  test::TestMap too_many_sectors;
  for (int i = 0; i < 1025; ++i) too_many_sectors.Room(i * 2048, 0, 1024);
  std::string v8 = test::SmallMap(2, 'a');
  v8[0] = 8;
  const std::string two = test::SmallMap(2, 'a');
  const struct {
    const char* what;
    std::string bytes;
    const char* refusal;  // "" : loadable
  } cases[] = {
      {"a small map", test::SmallMap(2, 'a'), ""},
      {"the DOS game's limits", largest.Bytes(), ""},
      {"nothing", "", "damaged"},
      {"a header only", std::string(21, '\0'), "damaged"},
      {"version 8", v8, "version 8"},
      {"another game's map", "BLM\x1a" + two.substr(4), "another BUILD game"},
      {"1025 sectors", too_many_sectors.Bytes(), "1025 sectors"},
      {"walls that lead nowhere", BrokenMap(), "damaged"},
      {"cut short", two.substr(0, 100), "damaged"},
      {"a byte too few", two.substr(0, two.size() - 1), "damaged"},
  };
  for (const auto& c : cases) {
    const std::string why = ReceivedMapRefusal(c.bytes);
    if (*c.refusal == '\0') {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": " << why;
    }
  }
}

}  // namespace
}  // namespace fnrx
