// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's parts in the router suite (run_netns.sh): each test plays one machine of the
// suite's network namespaces and is started there by the script, which tells it its addresses
// and ports through FNRX_NETNS_* variables and trades turns with it through files in
// FNRX_NETNS_DIR. Run any other way, the tests skip.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../launcher/LauncherFixture.h"
#include "DosTestSupport.h"
#include "MapWriter.h"
#include "launcher/NetGameExchange.h"
#include "launcher/RouterPorts.h"
#include "netplay/DosNetwork.h"
#include "netplay/ExchangeClient.h"
#include "netplay/Invite.h"
#include "start/ProgramStarter.h"

namespace fnrx::test {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The turn the script hands over: a file it writes. Bounded, as every wait of the suite.
bool AwaitTurn(const std::string& name, int seconds = 120) {
  return WaitFor([&] { return Exists(Env("FNRX_NETNS_DIR") + "/" + name); },
                 std::chrono::seconds(seconds));
}

void GiveTurn(const std::string& name, const std::string& text = "") {
  const std::string dir = Env("FNRX_NETNS_DIR");
  WriteFile(dir + "/" + name + ".tmp", text);
  ASSERT_EQ(::rename((dir + "/" + name + ".tmp").c_str(), (dir + "/" + name).c_str()), 0);
}

unsigned PortFromEnv() {
  return static_cast<unsigned>(std::stoul(Env("FNRX_NETNS_PORT")));
}

// A DOS program for the launcher's checks: a bare MZ header is all they read.
std::string DosProgram() {
  return std::string("MZ") + std::string(62, '\0');
}

// The main view that records the question a Launch asks and answers it as told.
class AskingView : public FakeMainView {
 public:
  bool AskGoOn(const std::string& text, const std::string& go_on) override {
    questions.push_back(text);
    (void)go_on;
    return answer;
  }
  std::vector<std::string> questions;
  bool answer = false;
};

class NetnsRoles : public LauncherFixture {
 protected:
  void SetUp() override {
    if (Env("FNRX_NETNS_DIR").empty())
      GTEST_SKIP() << "run by tests/netns/run_netns.sh inside its network namespaces";
    WriteFile(game + "COMMIT.EXE", DosProgram(), 0755);
    WriteFile(maps + "A.MAP", SmallMap(1, 'a'));
  }
};

// The player's machine behind the router: hosts an IPX game (DOSBox's network side played by
// the stand-in) with "Open the port on my router", twice: the first game ends by itself, the
// second is cut short by the window's closing.
TEST_F(NetnsRoles, HostsGamesBehindTheRouter) {
  const unsigned port = PortFromEnv();
  const std::string bin = root + "/bin/";
  MakeDir(bin);
  WriteFile(bin + "dosbox", "#!/bin/sh\nexec python3 '" + Env("FNRX_NETNS_STANDINS") + "' dosbox\n",
            0755);
  EnvGuard env;
  env.Set("PATH", bin + ":" + Env("PATH"));
  env.Set("FNRX_NETNS_PORT", std::to_string(port));
  const std::string stop = root + "/stop-game";
  env.Set("FNRX_NETNS_STOP", stop);
  SystemStarter system_starter;
  starter_in_use = &system_starter;

  std::mutex mutex;
  std::vector<RouterReport> reports;
  StartUp();
  launcher->OnRouterReport([&](const RouterReport& report) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(report);
  });
  launcher->UseRouter(LauncherRouterConfig());
  DosNetworkChoice host;
  host.mode = DosNetworkMode::kHost;
  host.port = port;
  launcher->SetNetwork(host);
  view->UserClickNumPlayer(1);
  if (!view->UserMapChecked()) view->UserClickUserMap();

  auto opened = [&](std::size_t count) {
    return WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return reports.size() >= count;
        },
        std::chrono::seconds(30));
  };
  auto last = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return reports.back();
  };
  const std::string invite = InviteLine(Env("FNRX_NETNS_WAN"), port);

  // 1. A game that ends by itself.
  ASSERT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "(no error)");
  ASSERT_TRUE(opened(1));
  ASSERT_EQ(last().outcome, RouterReport::Outcome::kOpened) << last().message;
  EXPECT_EQ(last().invite, invite);
  GiveTurn("host-ready", last().invite);
  ASSERT_TRUE(AwaitTurn("peer-done"));
  WriteFile(stop, "");
  ASSERT_TRUE(WaitFor(
      [&] {
        launcher->PollRuns();
        return !launcher->HasRunningRuns();
      },
      std::chrono::seconds(30)));
  GiveTurn("game-ended");
  ASSERT_TRUE(AwaitTurn("ended-checked"));

  // 2. A game still running when the window closes.
  ::unlink(stop.c_str());
  ASSERT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "(no error)");
  ASSERT_TRUE(opened(2));
  ASSERT_EQ(last().outcome, RouterReport::Outcome::kOpened) << last().message;
  EXPECT_EQ(last().invite, invite);
  GiveTurn("host-ready-2", last().invite);
  ASSERT_TRUE(AwaitTurn("peer-done-2"));
  launcher->FormDestroy();
  launcher.reset();
  GiveTurn("closed");
  // The stand-in ends at the stop file; the suite's last word waits for that.
  const int dosbox = std::stoi(ReadFile(stop + ".pid"));
  WriteFile(stop, "");
  EXPECT_TRUE(WaitFor([&] { return ::kill(dosbox, 0) != 0; }, std::chrono::seconds(30)));
}

// The peer on the internet's side: the host's game reached at the router's public address,
// through the forwardings: DOSBox's UDP port, and the map exchange on TCP at the same port.
TEST_F(NetnsRoles, ReachesTheHostThroughTheRouter) {
  const std::string address = Env("FNRX_NETNS_HOST");
  const unsigned port = PortFromEnv();

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &to.sin_addr), 1);
  std::string echoed;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (echoed.empty() && std::chrono::steady_clock::now() < end) {
    ::sendto(fd, "fnrx-ping", 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 500) == 1) {
      char buf[64];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) echoed.assign(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  EXPECT_EQ(echoed, "fnrx-ping") << "no UDP answer from " << address << ":" << port;

  const HostGame seen = AskHost(address, port);
  ASSERT_EQ(seen.outcome, HostGame::Outcome::kDescribed) << seen.reason;
  EXPECT_EQ(seen.description.map_name, "A.MAP");
  const Result<std::string> bytes = FetchHostMap(address, port, seen.description);
  ASSERT_TRUE(bytes.Ok()) << bytes.Error();
  EXPECT_EQ(bytes.Value(), SmallMap(1, 'a'));
}

// A joiner on the internet's side of a host whose router forwards only UDP: the host's tunnel
// answers, its launcher cannot be reached. The Launch names the TCP port before any file step;
// Cancel starts nothing and changes nothing.
TEST_F(NetnsRoles, AJoinerOfAUdpOnlyForwardIsToldOfTheTcpPort) {
  const unsigned port = PortFromEnv();
  WriteSettingsFile(game, maps, "DUKE", "2");
  auto asking = std::make_unique<AskingView>();
  AskingView* seen = asking.get();
  view = std::move(asking);
  launcher = std::make_unique<Launcher>(*view, settings);
  launcher->UseStarter(*starter_in_use);
  view->Attach(launcher.get());
  launcher->FormCreate();
  DosNetworkChoice join;
  join.mode = DosNetworkMode::kJoin;
  join.address = Env("FNRX_NETNS_HOST");
  join.port = port;
  launcher->SetNetwork(join);
  if (!view->UserMapChecked()) view->UserClickUserMap();
  const std::string before = DescribeTree(game) + DescribeTree(maps);

  ASSERT_EQ(ErrorOf([&] { launcher->StartButtClick(); }), "(no error)");
  ASSERT_TRUE(WaitFor(
      [&] {
        EXPECT_EQ(ErrorOf([&] { launcher->ContinueLaunch(); }), "(no error)");
        return !launcher->LaunchPending();
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(seen->questions.size(), 1u);
  EXPECT_EQ(seen->questions[0], HostLauncherSilentText(port));
  EXPECT_NE(seen->questions[0].find("did not answer on TCP port " + std::to_string(port) +
                                    ". If the host uses this launcher, it must forward TCP " +
                                    std::to_string(port) + " too."),
            std::string::npos);
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_EQ(DescribeTree(game) + DescribeTree(maps), before);
}

}  // namespace
}  // namespace fnrx::test
