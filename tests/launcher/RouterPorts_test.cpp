// SPDX-License-Identifier: GPL-3.0-or-later
// A hosted game's forwardings on the router end with the game, aside: the launcher (the
// window's thread) goes on while the router has yet to answer the removal.
#include "launcher/RouterPorts.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/FakeRouter.h"
#include "../support/Loopback.h"
#include "DosTestSupport.h"
#include "LauncherFixture.h"
#include "netplay/DosNetwork.h"

namespace fnrx::test {
namespace {

class RouterPorts : public LauncherFixture {
 protected:
  void SetUp() override {
    // A DOS program: only its MZ header is read before a start.
    WriteFile(game + "COMMIT.EXE", std::string("MZ") + std::string(62, '\0'), 0755);
  }

  // The router is the fake gateway, asked by NAT-PMP only.
  static PortMappingConfig RouterAt(const FakeNatPmpGateway& gateway) {
    PortMappingConfig config;
    config.natpmp_gateway = "127.0.0.1";
    config.natpmp_port = gateway.Port();
    config.use_upnp = false;
    return config;
  }

  // A game of two hosted on a free port: Launch clicked.
  void LaunchAsHost() {
    DosNetworkChoice host;
    host.mode = DosNetworkMode::kHost;
    host.port = FreePort(SOCK_DGRAM);
    launcher->SetNetwork(host);
    view->UserClickNumPlayer(1);
    launcher->StartButtClick();
  }
};

bool IsRemoval(const std::string& q) {
  return q.size() == 12 && (q[1] == 1 || q[1] == 2) && q.substr(8, 4) == std::string(4, '\0');
}

TEST_F(RouterPorts, AGamesEndDoesNotWaitForTheRoutersAnswer) {
  FakeNatPmpGateway gateway;
  std::atomic<bool> release{false};
  std::atomic<int> removals_asked{0};
  std::atomic<int> removals_answered{0};
  // The router holds each removal until the test lets it answer (bounded all the same).
  gateway.Respond([&](const std::string& q) {
    if (IsRemoval(q)) {
      ++removals_asked;
      WaitFor([&] { return release.load(); }, std::chrono::seconds(20));
      ++removals_answered;
    }
    return gateway.Standard(q);
  });
  PortMappingConfig config = RouterAt(gateway);
  // Long enough that a removal waited for on this thread would still be waiting.
  config.removal_ms = 30000;

  std::mutex mutex;
  std::vector<RouterReport> reports;
  StartUp();
  launcher->OnRouterReport([&](const RouterReport& report) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(report);
  });
  launcher->UseRouter(config);
  LaunchAsHost();
  ASSERT_EQ(starter.calls.size(), 1u);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !reports.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reports[0].outcome, RouterReport::Outcome::kOpened) << reports[0].message;
  }

  // The game's run ends: the removal is asked aside, and not answered yet when this returns.
  launcher->EndRuns();
  EXPECT_EQ(removals_answered.load(), 0);
  EXPECT_TRUE(WaitFor([&] { return removals_asked.load() > 0; }));
  release = true;
  EXPECT_TRUE(AwaitRouterRemovals() || AwaitRouterRemovals());
  EXPECT_EQ(removals_answered.load(), 2);
  EXPECT_TRUE(gateway.Mappings().empty());
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reports.size(), 1u);
  }
}

TEST_F(RouterPorts, TheLaunchersEndWaitsForTheRemovalOfAnsweredForwardings) {
  FakeNatPmpGateway gateway;
  const PortMappingConfig config = RouterAt(gateway);
  std::atomic<int> reports{0};
  StartUp();
  launcher->OnRouterReport([&](const RouterReport&) { ++reports; });
  launcher->UseRouter(config);
  LaunchAsHost();
  ASSERT_TRUE(WaitFor([&] { return gateway.Mappings().size() == 2; }));
  // The window closes: once this returns, what the router answered is gone from it.
  launcher->FormDestroy();
  EXPECT_TRUE(gateway.Mappings().empty());
}

}  // namespace
}  // namespace fnrx::test
