// SPDX-License-Identifier: GPL-3.0-or-later
// Launch of a network game with the map exchange: a joining launcher against a host's server on
// 127.0.0.1, and a hosting launcher's server from Launch to shut-down.
#include "launcher/NetGameExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "../support/Loopback.h"
#include "../support/MapWriter.h"
#include "../support/ThreadCount.h"
#include "DosTestSupport.h"
#include "LauncherFixture.h"
#include "netplay/DosNetwork.h"
#include "netplay/ExchangeClient.h"
#include "netplay/ExchangeServer.h"
#include "os/IOError.h"
#include "start/RunWatch.h"

namespace fnrx::test {
namespace {

class NetGameExchange : public LauncherFixture {
 protected:
  void SetUp() override {
    host_game = root + "/hostgame/";
    host_maps = root + "/hostmaps/";
    MakeDir(host_game);
    MakeDir(host_maps);
    InstallGame(host_game);
    host_map = SmallMap(3, 'h');
    WriteFile(host_maps + "HOSTMAP.MAP", host_map);
    WriteFile(maps + "A.MAP", SmallMap(1, 'a'));
  }

  // The host's launcher serving its game (as its Launch does) on 127.0.0.1, with the map of
  // its maps folder named map.
  void ServeHost(const std::string& map = "HOSTMAP.MAP") {
    LauncherState host;
    host.Duke3DDir = host_game;
    CommandChoices choices;
    choices.num_player_index = 1;
    choices.user_map = true;
    choices.map_file = host_maps + map;
    ASSERT_EQ(StartHostExchange(host, choices, 0, &server, "127.0.0.1"), "");
  }
  void JoinAt(unsigned port) {
    DosNetworkChoice join;
    join.mode = DosNetworkMode::kJoin;
    join.address = "127.0.0.1";
    join.port = port;
    launcher->SetNetwork(join);
  }
  // Clicks Launch with two players and the map A.MAP, then lets the window's polling go on
  // until the Launch is no longer pending. Returns the error of the Launch, or "".
  std::string ClickLaunchAndWait() {
    view->UserClickNumPlayer(1);
    std::string error = ErrorOf([&] { launcher->StartButtClick(); });
    if (error != "(no error)") return error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (launcher->LaunchPending() && std::chrono::steady_clock::now() < end) {
      error = ErrorOf([&] { launcher->ContinueLaunch(); });
      if (error != "(no error)") return error;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return launcher->LaunchPending() ? "still pending" : "";
  }
  std::string JoinerFiles() const { return DescribeTree(game) + DescribeTree(maps); }

  std::string host_game, host_maps, host_map;
  std::shared_ptr<ExchangeServer> server;
};

TEST_F(NetGameExchange, AJoinerPlaysTheHostsMapReceivedBesideItsOwn) {
  ServeHost();
  StartUp();
  JoinAt(server->Port());
  ASSERT_EQ(ClickLaunchAndWait(), "");
  ASSERT_EQ(starter.calls.size(), 1u);
  const std::string received =
      maps + "RECEIVED/" + Sha256Hex(host_map).substr(0, 16) + "/HOSTMAP.MAP";
  EXPECT_EQ(starter.calls[0].params, "-MAP " + received);
  EXPECT_EQ(ReadFile(received), host_map);
  EXPECT_EQ(ReadFile(maps + "A.MAP"), SmallMap(1, 'a'));
  ASSERT_EQ(view->messages.size(), 1u);
  EXPECT_NE(view->messages[0].find("The host plays the map HOSTMAP.MAP"), std::string::npos);
}

// One click, one plan: the plan a joiner's Launch checks before it asks the host is the very
// object the starter is handed once the host has answered. Only a host that plays another map
// than the one chosen here brings a new input: that map's plan is then made and checked once,
// and it is the one started.
TEST_F(NetGameExchange, AJoinersLaunchStartsThePlanItChecked) {
  const struct {
    const char* name;
    const char* host_map;       // "" for a host without a launcher
    std::size_t plans_checked;  // in all, the click's first
    const char* started_map;    // what the game gets, relative to the maps folder
  } cases[] = {
      {"a host without launcher", "", 1, "A.MAP"},
      {"a host that plays the chosen map", "A.MAP", 1, "A.MAP"},
      {"a host that plays another map", "HOSTMAP.MAP", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned port = 0;
    if (c.host_map[0] != '\0') {
      WriteFile(host_maps + "A.MAP", SmallMap(1, 'a'));  // the same bytes as the joiner's
      ServeHost(c.host_map);
      port = server->Port();
    } else {
      ExchangeServer gone;
      ASSERT_TRUE(gone.Start("127.0.0.1", 0, GameDescription(), "").Ok());
      port = gone.Port();
    }
    StartUp();
    JoinAt(port);
    starter.checked.clear();
    starter.calls.clear();
    const StartPlan* checked_at_click = nullptr;
    view->UserClickNumPlayer(1);
    launcher->StartButtClick();
    ASSERT_TRUE(launcher->LaunchPending());
    ASSERT_EQ(starter.checked.size(), 1u);
    checked_at_click = starter.checked[0];
    ASSERT_EQ(ClickLaunchAndWait(), "");
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(starter.checked.size(), c.plans_checked);
    // The object started is the one checked last, not a plan made again from its texts.
    EXPECT_EQ(starter.calls[0].plan, starter.checked.back());
    if (c.plans_checked == 1) {
      EXPECT_EQ(starter.calls[0].plan, checked_at_click);
    }
    const std::string map =
        c.started_map[0] != '\0'
            ? maps + c.started_map
            : maps + "RECEIVED/" + Sha256Hex(host_map).substr(0, 16) + "/HOSTMAP.MAP";
    EXPECT_EQ(starter.calls[0].params, "-MAP " + map);
    // DOSBox would be handed the address the host was asked at.
    EXPECT_EQ(starter.calls[0].network.address, "127.0.0.1");
    if (server) server->Stop();
    server.reset();
    launcher->EndRuns();
    launcher.reset();
    view.reset();
  }
}

TEST_F(NetGameExchange, TheWindowIsNotHeldWhileTheHostIsAsked) {
  // A host that takes the connection and says nothing: the click returns at once, nothing is
  // changed or started, and the Launch ends with a box once the client's deadline passed.
  unsigned port = 0;
  const int fd = ListenLoopback(&port);
  ASSERT_GE(fd, 0);
  StartUp();
  JoinAt(port);
  const std::string before = JoinerFiles();
  view->UserClickNumPlayer(1);
  const std::string cfg = ReadFile(game + "DUKE3D.CFG");
  launcher->StartButtClick();
  EXPECT_TRUE(launcher->LaunchPending());
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_EQ(ReadFile(game + "DUKE3D.CFG"), cfg);
  // A second click meanwhile starts nothing more.
  launcher->StartButtClick();
  const std::string error = ClickLaunchAndWait();
  ::close(fd);
  EXPECT_NE(error.find("did not answer in time"), std::string::npos) << error;
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_EQ(JoinerFiles(), before);
}

TEST_F(NetGameExchange, ShutDownStopsAJoinStillAskingItsHostAndWaitsForIt) {
  // A host that takes the connection and never answers (its deadline is seconds away).
  unsigned port = 0;
  const int fd = ListenLoopback(&port);
  ASSERT_GE(fd, 0);
  StartUp();
  JoinAt(port);
  const std::string before = JoinerFiles();
  // A thread made and ended first: a runtime that adds a helper thread of its own at the
  // process's first thread (a sanitizer's) has it counted in before.
  std::thread([] {}).join();
  const int threads_before = ThreadCount();
  view->UserClickNumPlayer(1);
  launcher->StartButtClick();
  ASSERT_TRUE(launcher->LaunchPending());
  EXPECT_FALSE(launcher->LaunchAnswered());
  EXPECT_EQ(ThreadCount(), threads_before + 1);
  launcher->FormDestroy();
  // The join's work has ended by the time shut-down returns: its thread is gone, nothing was
  // started and the joiner's folders are as they were.
  EXPECT_FALSE(launcher->LaunchPending());
  EXPECT_EQ(ThreadCount(), threads_before);
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_EQ(JoinerFiles(), before);
  ::close(fd);
}

TEST_F(NetGameExchange, DifferingScriptsRefuseTheLaunchAndChangeNothing) {
  ServeHost();
  std::string game_con = ReadFile(game + "GAME.CON");
  game_con[100] ^= 1;
  WriteFile(game + "GAME.CON", game_con);
  StartUp();
  JoinAt(server->Port());
  view->UserClickNumPlayer(1);
  const std::string before = JoinerFiles();
  const std::string error = ClickLaunchAndWait();
  EXPECT_NE(error.find("differ from the host's: GAME.CON."), std::string::npos) << error;
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_EQ(JoinerFiles(), before);
}

TEST_F(NetGameExchange, AHostWithoutLauncherIsJoinedAsBefore) {
  unsigned port;
  {
    ExchangeServer gone;
    ASSERT_TRUE(gone.Start("127.0.0.1", 0, GameDescription(), "").Ok());
    port = gone.Port();
  }
  StartUp();
  JoinAt(port);
  ASSERT_EQ(ClickLaunchAndWait(), "");
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].params, "-MAP " + maps + "A.MAP");
  EXPECT_TRUE(view->messages.empty());
  EXPECT_FALSE(Exists(maps + "RECEIVED"));
}

TEST_F(NetGameExchange, AHostServesFromLaunchUntilShutDown) {
  ExchangeServer probe;  // a free TCP port on every address, for the host's game
  ASSERT_TRUE(probe.Start("0.0.0.0", 0, GameDescription(), "").Ok());
  const unsigned port = probe.Port();
  probe.Stop();
  DosNetworkChoice host;
  host.mode = DosNetworkMode::kHost;
  host.port = port;
  StartUp();
  launcher->SetNetwork(host);
  EXPECT_EQ(AskHost("127.0.0.1", port).outcome, HostGame::Outcome::kNoLauncher);
  view->UserClickNumPlayer(1);
  launcher->StartButtClick();
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_TRUE(view->messages.empty());
  const HostGame game_seen = AskHost("127.0.0.1", port);
  ASSERT_EQ(game_seen.outcome, HostGame::Outcome::kDescribed) << game_seen.reason;
  EXPECT_EQ(game_seen.description.map_name, "A.MAP");
  EXPECT_EQ(game_seen.description.map.sha256, Sha256Hex(SmallMap(1, 'a')));
  EXPECT_EQ(game_seen.description.scripts[0].digest.size, 345u);
  launcher->FormDestroy();
  EXPECT_EQ(AskHost("127.0.0.1", port).outcome, HostGame::Outcome::kNoLauncher);
}

TEST_F(NetGameExchange, AHostsExchangeLivesAsLongAsItsNativeGame) {
  // A native game program: the watch of its start ends after the watch time, the game does
  // not. A joiner who comes after that still gets the map; when the game ends, so does the
  // exchange.
  SystemStarter quick_watch(0.2);
  ExchangeServer probe;
  ASSERT_TRUE(probe.Start("0.0.0.0", 0, GameDescription(), "").Ok());
  const unsigned port = probe.Port();
  probe.Stop();
  WriteFile(
      game + "COMMIT.EXE",
      "#!/bin/sh\necho $$ > pid.tmp\nmv pid.tmp pid\nwhile [ ! -e stop ]; do sleep 0.05; done\n",
      0755);
  starter_in_use = &quick_watch;
  DosNetworkChoice host;
  host.mode = DosNetworkMode::kHost;
  host.port = port;
  StartUp();
  launcher->SetNetwork(host);
  view->UserClickNumPlayer(1);
  launcher->StartButtClick();
  ASSERT_TRUE(WaitFor([&] { return Exists(game + "pid"); }));
  const int pid = std::stoi(ReadFile(game + "pid"));
  ASSERT_TRUE(WaitFor([&] {
    EXPECT_TRUE(launcher->PollRuns().empty());
    return !launcher->WatchingRuns();
  }));
  EXPECT_TRUE(launcher->HasRunningRuns());
  EXPECT_EQ(::kill(pid, 0), 0);

  const HostGame seen = AskHost("127.0.0.1", port);
  ASSERT_EQ(seen.outcome, HostGame::Outcome::kDescribed) << seen.reason;
  const Result<std::string> map = FetchHostMap("127.0.0.1", port, seen.description);
  EXPECT_EQ(map.Error(), "");
  EXPECT_EQ(map.Value(), SmallMap(1, 'a'));

  WriteFile(game + "stop", "");
  EXPECT_TRUE(WaitFor([&] {
    launcher->PollRuns();
    return !launcher->HasRunningRuns();
  }));
  EXPECT_EQ(AskHost("127.0.0.1", port).outcome, HostGame::Outcome::kNoLauncher);
  if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
}

TEST_F(NetGameExchange, AHostWhosePortIsTakenSaysSoAndStillStarts) {
  ExchangeServer other;
  ASSERT_TRUE(other.Start("0.0.0.0", 0, GameDescription(), "").Ok());
  DosNetworkChoice host;
  host.mode = DosNetworkMode::kHost;
  host.port = other.Port();
  StartUp();
  launcher->SetNetwork(host);
  view->UserClickNumPlayer(1);
  launcher->StartButtClick();
  EXPECT_EQ(starter.calls.size(), 1u);
  ASSERT_EQ(view->messages.size(), 1u);
  EXPECT_NE(view->messages[0].find("cannot listen on TCP port " + std::to_string(other.Port())),
            std::string::npos)
      << view->messages[0];
}

}  // namespace
}  // namespace fnrx::test
