// SPDX-License-Identifier: GPL-3.0-or-later
// The checks before a network game's DOSBox starts: what a join's address becomes (the IPv4
// address DOSBox is given, or why it cannot reach it), a lookup that never answers, and a
// host's port that another program holds. Sockets only on 127.0.0.1.
#include "netplay/NetworkCheck.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "DosTestSupport.h"
#include "HeldResolver.h"
#include "TestSupport.h"
#include "netplay/DosNetwork.h"

namespace fnrx {
namespace {

using test::HeldResolver;
using test::TableResolver;

HostAddresses Found(std::vector<std::string> ipv4, bool other = false, int error = 0) {
  HostAddresses a;
  a.ipv4 = std::move(ipv4);
  a.other_families = other;
  a.error = error;
  return a;
}

TEST(JoinCheck, EachAddressBecomesAnIpv4AddressOrARefusalSayingWhy) {
  const std::string long_name = std::string(60, 'a') + "." + std::string(60, 'b');  // 121
  ASSERT_EQ(long_name.size(), 121u);
  const std::string long_known = std::string(60, 'c') + "." + std::string(60, 'd');
  TableResolver dns({{"duke.example", Found({"192.0.2.5", "192.0.2.6"})},
                     {"both.example", Found({"192.0.2.9"}, true)},
                     {"v6only.example", Found({}, true)},
                     {"broken.example", Found({}, false, EAI_FAIL)},
                     {long_known, Found({"192.0.2.77"})}});
  struct Case {
    std::string address;
    std::string ipv4;     // the address DOSBox is given, or
    std::string refusal;  // a part of the refusal's message
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", ""},
      {"10.0.0.7", "10.0.0.7", ""},
      {"duke.example", "192.0.2.5", ""},
      {"both.example", "192.0.2.9", ""},
      {long_known, "192.0.2.77", ""},
      {"::ffff:127.0.0.1", "", "IPv6 address: enter 127.0.0.1 instead"},
      {"::1", "", "DOSBox reaches IPv4 addresses only, and ::1 is an IPv6 address"},
      {"fe80::1", "", "IPv6 address: enter the host's IPv4 address"},
      {long_name, "", "The host " + long_name + " was not found"},
      {"nowhere.example", "", "was not found"},
      {"v6only.example", "", "has no IPv4 address, and DOSBox reaches IPv4 addresses only"},
      {"broken.example", "", "could not be looked up ("},
      {"bad host!", "", "is not a valid host name or IPv4 address"},
      {"1:2:3", "", "is not a valid host name or IPv4 address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const JoinCheck check(c.address, 213, false, dns.Resolver());
    ASSERT_TRUE(check.WaitFor(30000));
    const JoinCheckResult result = check.Result();
    if (c.refusal.empty()) {
      EXPECT_EQ(result.ipv4, c.ipv4);
      EXPECT_EQ(result.failure, "");
    } else {
      EXPECT_NE(result.failure.find(c.refusal), std::string::npos) << result.failure;
    }
  }
  // Literals and what is refused on sight are never looked up.
  EXPECT_EQ(dns.Calls(), 7);
}

TEST(JoinCheck, ALookupThatNeverAnswersHoldsUpNoOneAndEndsAtItsBound) {
  HeldResolver dns(Found({"127.0.0.1"}));
  auto check = std::make_unique<JoinCheck>("silent.example", 213, true, dns.Resolver(), 300);
  // The caller goes on while the lookup is held...
  ASSERT_TRUE(dns.AwaitHeld());
  EXPECT_NE(check->Activity().find("Looking up silent.example"), std::string::npos);
  // ...and past its bound the check has ended, refused, though the lookup is still held.
  EXPECT_TRUE(check->WaitFor(30000));
  EXPECT_EQ(check->Result().failure, LookupTimedOutMessage("silent.example", 300));
  EXPECT_NE(check->Result().failure.find("within 1 seconds"), std::string::npos);
  // The caller may drop the check while its lookup is held: the lookup is told to stop and
  // has ended by the time the check is gone.
  check.reset();
  EXPECT_EQ(dns.Cancelled(), 1);
  dns.Release();
}

TEST(JoinCheck, ACallerMayWalkAwayAndTheLateAnswerIsDropped) {
  HeldResolver dns(Found({"127.0.0.1"}));
  const JoinCheck check("late.example", 213, false, dns.Resolver());
  ASSERT_TRUE(dns.AwaitHeld());
  EXPECT_FALSE(check.Done());
  EXPECT_FALSE(check.WaitFor(50));
  dns.Release();
  // Once answered within the bound, the answer counts.
  ASSERT_TRUE(check.WaitFor(30000));
  EXPECT_EQ(check.Result().ipv4, "127.0.0.1");
  EXPECT_EQ(check.Result().failure, "");
}

TEST(JoinCheck, AnIpxJoinAsksTheHostsTunnelAfterTheLookup) {
  TableResolver dns({{"here.example", Found({"127.0.0.1"})}});
  // A port that was free a moment ago and is closed again: no tunnel there.
  const unsigned port = test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0u);
  const JoinCheck check("here.example", port, true, dns.Resolver(), kHostLookupTimeoutMs, 600);
  ASSERT_TRUE(check.WaitFor(30000));
  // The message names the host as the player entered it.
  EXPECT_EQ(check.Result().failure, JoinFailedMessage("here.example", port));
}

// A socket of the test holding a port of 127.0.0.1, listening when it is TCP.
struct HeldPort {
  int fd = -1;
  unsigned port = 0;
  explicit HeldPort(int type) {
    fd = test::BindLoopback(type, &port);
    if (fd >= 0 && type == SOCK_STREAM) ::listen(fd, 1);
  }
  ~HeldPort() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(HostPort, APortAnotherProgramHoldsIsReportedForItsProtocol) {
  for (const bool udp : {true, false}) {
    SCOPED_TRACE(udp ? "UDP" : "TCP");
    unsigned port;
    {
      HeldPort held(udp ? SOCK_DGRAM : SOCK_STREAM);
      ASSERT_GE(held.fd, 0);
      port = held.port;
      const std::string problem = HostPortProblem(port, udp);
      EXPECT_NE(problem.find("Port " + std::to_string(port) + (udp ? " (UDP)" : " (TCP)") +
                             " is in use on this computer already"),
                std::string::npos)
          << problem;
      // The other protocol's port of that number is another port.
      EXPECT_EQ(HostPortProblem(port, !udp), "");
    }
    // Free again once the holder has gone.
    EXPECT_EQ(HostPortProblem(port, udp), "");
  }
}

TEST(HostPort, APortOnlyTheAdministratorMayOpenIsReported) {
  unsigned first_free = 1024;
  std::ifstream in("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  in >> first_free;
  if (::geteuid() == 0 || first_free <= 213) GTEST_SKIP() << "this user may open port 213 here";
  const std::string problem = HostPortProblem(213, true);
  EXPECT_NE(problem.find("only by the system's administrator"), std::string::npos) << problem;
}

}  // namespace
}  // namespace fnrx
