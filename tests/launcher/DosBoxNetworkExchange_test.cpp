// SPDX-License-Identifier: GPL-3.0-or-later
// Two launchers, each with its own game and maps folders and the real COMMIT.DAT of an IPX game,
// play on 127.0.0.1 through real headless DOSBoxes. Their COMMIT.EXE is a DOS stand-in that
// writes the map it was given (name after -MAP, length, sum of its bytes) into C:\MAPSEEN.TXT
// and then exchanges IPX packets with the other player (C:\GOT.TXT).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "../support/MapWriter.h"
#include "DosTestSupport.h"
#include "FakeMainView.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "TestSupport.h"
#include "launcher/Launcher.h"
#include "netplay/DosNetwork.h"
#include "netplay/ExchangeClient.h"
#include "os/IOError.h"
#include "start/DosBox.h"
#include "start/ProgramStarter.h"
#include "start/RunWatch.h"

namespace fnrx::test {
namespace {

using Clock = std::chrono::steady_clock;

// True when a UDP socket of this machine is bound to port.
bool UdpPortTaken(unsigned port) {
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local;
      fields >> slot >> local;
      const std::size_t colon = local.rfind(':');
      if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        return true;
    }
  }
  return false;
}

// One player's launcher: its game folder (the stand-in as COMMIT.EXE, the real COMMIT.DAT,
// scripts), its maps folder and its settings, the view and the launcher.
struct Player {
  std::string game, maps, settings;
  std::unique_ptr<FakeMainView> view;
  std::unique_ptr<Launcher> launcher;

  Player(const std::string& root, const std::string& stand_in) {
    game = root + "/game/";
    maps = root + "/maps/";
    settings = root + "/FNRX32.INI";
    MakeDir(root);
    MakeDir(game);
    MakeDir(maps);
    WriteFile(game + "COMMIT.EXE", stand_in);
    WriteFile(game + "DUKE3D.EXE", stand_in);
    WriteFile(game + "COMMIT.DAT",
              ReadFile(FixturePath("real/duke3d-1.3d-sementsul-mydisk/COMMIT.DAT")));
    WriteFile(game + "DUKE3D.CFG",
              ReadFile(FixturePath("real/duke3d-1.3d-sementsul-mydisk/DUKE3D.CFG")));
    WriteFile(game + "GAME.CON", std::string(3000, 'g'));
    WriteFile(game + "USER.CON", std::string(300, 'u'));
    WriteFile(game + "DEFS.CON", std::string(30, 'd'));
    WriteFile(settings, game + "\r\n" + maps + "\r\nDUKE\r\n2\r\n");
  }
  // The view and launcher, started up in the maps folder (the list's first map is selected).
  void Open() {
    CurrentDirGuard here;
    if (::chdir(maps.c_str()) != 0) throw std::runtime_error("chdir");
    view = std::make_unique<FakeMainView>();
    launcher = std::make_unique<Launcher>(*view, settings);
    view->Attach(launcher.get());
    launcher->FormCreate();
    view->UserClickNumPlayer(1);
  }
  std::string Seen() const {
    return Exists(game + "MAPSEEN.TXT") ? ReadFile(game + "MAPSEEN.TXT") : "(no map seen)";
  }
  std::string Got() const {
    return Exists(game + "GOT.TXT") ? ReadFile(game + "GOT.TXT") : "(nothing received)";
  }
};

class DosBoxNetworkExchange : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef FNRX_DOS_BIN_DIR
    GTEST_SKIP() << "nasm was not found when the tests were built: no DOS stand-ins";
#else
    if (!test::DosBoxInstalled()) GTEST_SKIP() << "DOSBox is not installed (package dosbox)";
    bin_ = FNRX_DOS_BIN_DIR;
#endif
    for (const std::string& d : {scratch_, home_, home_ + "/.dosbox"}) MakeDir(d);
    WriteFile(home_ + "/.dosbox/dosbox-0.74-3.conf", "[ipx]\nipx=false\n");
    env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "dummy");
    env_.Set("HOME", home_);
    env_.Set("TMPDIR", scratch_);
    port_ = FreePort(SOCK_DGRAM);
    TestRun().Poll();
  }
  void TearDown() override {
    if (!bin_.empty() && !AwaitPrivateFoldersGone(scratch_))
      ADD_FAILURE() << "a DOSBox did not end within the time allowed and was killed";
    TestRun().Poll();
  }
  DosNetworkChoice Choice(DosNetworkMode mode) const {
    DosNetworkChoice c;
    c.mode = mode;
    c.address = mode == DosNetworkMode::kJoin ? "127.0.0.1" : "";
    c.port = port_;
    return c;
  }
  // Clicks Launch, then polls as the window does until it is no longer pending; the error of
  // the Launch or "".
  static std::string Launch(Player& p) {
    const auto none = "(no error)";
    std::string error = ErrorOf([&] { p.launcher->StartButtClick(); });
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (error == none && p.launcher->LaunchPending() && Clock::now() < end) {
      error = ErrorOf([&] { p.launcher->ContinueLaunch(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return error == none ? "" : error;
  }
  // Waits (bounded, polling the watches as the window does) until every DOSBox has ended.
  void AwaitGamesEnded() {
    if (!WaitFor(
            [&] {
              TestRun().Poll();
              return ListNames(scratch_).empty();
            },
            std::chrono::seconds(240))) {
      KillProcessesMentioning(scratch_);
      FAIL() << "a DOSBox did not end within the time allowed and was killed";
    }
    TestRun().Poll();
  }
  std::string StandIn(const char* name) const {
    return ReadFile(bin_ + "/" + name);
  }

  // Launch makes the game folder current; the next test starts where this one did.
  CurrentDirGuard cwd_;
  TempDir tmp_;
  const std::string scratch_ = tmp_ / "scratch", home_ = tmp_ / "home";
  std::string bin_;
  unsigned port_ = 0;
  EnvGuard env_;
};

TEST_F(DosBoxNetworkExchange, BothGamesReadTheHostsMapAndAJoinerWithOtherScriptsIsRefused) {
  Player host(tmp_ / "host", StandIn("MAPH.EXE"));
  Player join(tmp_ / "join", StandIn("MAPJ.EXE"));
  const std::string host_map = SmallMap(5, 'h');
  WriteFile(host.maps + "HOSTMAP.MAP", host_map);
  // The joiner lacks the host's map: it has another map of that name, and one of its own.
  const std::string own = SmallMap(2, 'j');
  WriteFile(join.maps + "HOSTMAP.MAP", own);
  WriteFile(join.maps + "A.MAP", SmallMap(1, 'a'));
  host.Open();
  join.Open();

  host.launcher->SetNetwork(Choice(DosNetworkMode::kHost));
  ASSERT_EQ(Launch(host), "");
  ASSERT_TRUE(WaitFor([&] { return UdpPortTaken(port_); }))
      << "the host's DOSBox did not open its port";

  // A joiner whose GAME.CON differs in one byte: refused within 10 s, naming GAME.CON, with
  // nothing changed and nothing started.
  std::string game_con = ReadFile(join.game + "GAME.CON");
  WriteFile(join.game + "GAME.CON", game_con.substr(0, 1000) + "G" + game_con.substr(1001));
  const std::string before = DescribeTree(join.game) + DescribeTree(join.maps);
  join.launcher->SetNetwork(Choice(DosNetworkMode::kJoin));
  const auto t0 = Clock::now();
  const std::string refusal = Launch(join);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
  EXPECT_NE(refusal.find("differ from the host's: GAME.CON."), std::string::npos) << refusal;
  EXPECT_EQ(DescribeTree(join.game) + DescribeTree(join.maps), before);

  // The same scripts: the joiner plays the host's map, received beside its own of that name.
  WriteFile(join.game + "GAME.CON", game_con);
  ASSERT_EQ(Launch(join), "");
  AwaitGamesEnded();
  EXPECT_EQ(host.Got(), "IPX PACKET FROM J");
  EXPECT_EQ(join.Got(), "IPX PACKET FROM H");
  std::size_t sum = 0;
  for (unsigned char c : host_map) sum += c;
  const std::string seen =
      "MAP D:\\HOSTMAP.MAP " + std::to_string(host_map.size()) + " " + std::to_string(sum) + "\r\n";
  EXPECT_EQ(host.Seen(), seen);
  EXPECT_EQ(join.Seen(), seen);
  EXPECT_EQ(ReadFile(join.maps + "HOSTMAP.MAP"), own);
  ASSERT_EQ(join.view->messages.size(), 1u);
  EXPECT_NE(join.view->messages[0].find("The host plays the map HOSTMAP.MAP"), std::string::npos);
  // The host's game has ended, and so has its part of the exchange, once its launcher has
  // seen the end (as the window's polling does).
  EXPECT_TRUE(WaitFor([&] {
    host.launcher->PollRuns();
    return !host.launcher->HasRunningRuns();
  }));
  EXPECT_EQ(AskHost("127.0.0.1", port_).outcome, HostGame::Outcome::kNoLauncher);
}

TEST_F(DosBoxNetworkExchange, APlainDosBoxHostIsJoinedAsBefore) {
  Player join(tmp_ / "join", StandIn("MAPJ.EXE"));
  WriteFile(join.maps + "A.MAP", SmallMap(1, 'a'));
  join.Open();
  // The host: DOSBox's tunnel server and the stand-in, started without a launcher.
  const std::string host_game = tmp_ / "plainhost";
  MakeDir(host_game);
  WriteFile(host_game + "/COMMIT.EXE", StandIn("IPXH.EXE"));
  WriteFile(host_game + "/COMMIT.DAT", "COMMTYPE = 3\r\n");
  test::SystemStart(host_game + "/COMMIT.EXE", "", host_game, Choice(DosNetworkMode::kHost),
                    TestRun());
  ASSERT_TRUE(WaitFor([&] { return UdpPortTaken(port_); }));
  join.launcher->SetNetwork(Choice(DosNetworkMode::kJoin));
  ASSERT_EQ(Launch(join), "");
  AwaitGamesEnded();
  EXPECT_EQ(join.Got(), "IPX PACKET FROM H");
  std::size_t sum = 0;
  for (unsigned char c : SmallMap(1, 'a')) sum += c;
  EXPECT_EQ(join.Seen(), "MAP D:\\A.MAP " + std::to_string(SmallMap(1, 'a').size()) + " " +
                             std::to_string(sum) + "\r\n");
  EXPECT_TRUE(join.view->messages.empty());
  EXPECT_FALSE(Exists(join.maps + "RECEIVED"));
}

}  // namespace
}  // namespace fnrx::test
