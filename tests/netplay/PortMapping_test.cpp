// SPDX-License-Identifier: GPL-3.0-or-later
// Asking a router for forwardings: the NAT-PMP datagrams byte for byte against a scripted
// gateway on 127.0.0.1, the UPnP actions against a stand-in IGD on loopback, and the set that
// asks both, reports, renews, removes and keeps a record for the next start.
#include "netplay/PortMapping.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <condition_variable>
#include <mutex>

#include "DosTestSupport.h"
#include "FakeRouter.h"
#include "TestSupport.h"
#include "netplay/Invite.h"
#include "netplay/NatPmp.h"
#include "netplay/UpnpIgd.h"

namespace fnrx {
namespace {

using test::Bytes;
using test::FakeNatPmpGateway;
using test::FakeUpnpRouter;

// The deadline is fixed at the moment of the call, so each question needs a fresh In(...). One
// value kept and used for two questions would leave the second with what the first had not used.
// It is on the steady clock, so a change of the system time does not move it.
SteadyTime In(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// A mapping answer: version 0, opcode, result, epoch 7, internal, external, lifetime.
std::string MapAnswer(int op, int result, unsigned internal, unsigned external, unsigned lifetime) {
  // Numbers go out with the high byte first, split by hand: 7200 is 0x1C20 and becomes 0, 0, 0x1C,
  // 0x20. The upper byte of a port is not masked, so both ports must stay within 65535. The whole
  // answer is 16 bytes, a length that the cut and the lengthened datagrams further down rely on.
  // op is the answer's opcode, 128 plus that of the request: 129 for UDP, 130 for TCP.
  return Bytes({0, op, result >> 8, result & 0xFF, 0, 0, 0, 7, static_cast<int>(internal >> 8),
                static_cast<int>(internal & 0xFF), static_cast<int>(external >> 8),
                static_cast<int>(external & 0xFF), static_cast<int>(lifetime >> 24),
                static_cast<int>((lifetime >> 16) & 0xFF), static_cast<int>((lifetime >> 8) & 0xFF),
                static_cast<int>(lifetime & 0xFF)});
}

// The requests are checked twice: first as built by the request functions alone, then as they
// arrived at the gateway. A wrong byte in building one is thereby told apart from a fault in
// sending it.
TEST(NatPmp, RequestsAreTheBytesTheRfcGives) {
  EXPECT_EQ(NatPmpAddressRequest(), Bytes({0, 0}));
  // UDP 21300 (0x5334) suggested as the same public port, two hours (0x1C20).
  EXPECT_EQ(NatPmpMapRequest(false, 21300, 21300, 7200),
            Bytes({0, 1, 0, 0, 0x53, 0x34, 0x53, 0x34, 0, 0, 0x1C, 0x20}));
  // A removal of TCP 21300: public port and lifetime zero.
  EXPECT_EQ(NatPmpMapRequest(true, 21300, 0, 0), Bytes({0, 2, 0, 0, 0x53, 0x34, 0, 0, 0, 0, 0, 0}));

  FakeNatPmpGateway gateway;
  const NatPmpAnswer address = AskNatPmpAddress("127.0.0.1", gateway.Port(), In(3000), nullptr);
  ASSERT_EQ(address.outcome, NatPmpAnswer::Outcome::kAnswered);
  EXPECT_EQ(address.result, 0);
  EXPECT_EQ(address.public_address, "203.0.113.2");
  EXPECT_EQ(address.local_address, "127.0.0.1");
  const NatPmpAnswer map =
      AskNatPmpMapping("127.0.0.1", gateway.Port(), true, 21300, 21300, 7200, In(3000), nullptr);
  ASSERT_EQ(map.outcome, NatPmpAnswer::Outcome::kAnswered);
  EXPECT_EQ(map.external_port, 21300);
  EXPECT_EQ(map.lifetime, 7200u);
  const std::vector<std::string> asked = gateway.Requests();
  // An answered question is not repeated, so exactly one datagram per question has arrived. This
  // must be an ASSERT: with fewer than two entries the indexing below would read past the end.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], Bytes({0, 0}));
  EXPECT_EQ(asked[1], Bytes({0, 2, 0, 0, 0x53, 0x34, 0x53, 0x34, 0, 0, 0x1C, 0x20}));
}

// NAT-PMP defines the codes 0 to 5. 77 lies beyond them and must still come back unchanged and
// have some text to show. A refusal counts as kAnswered, because the router did reply, and result
// then says what it replied.
TEST(NatPmp, EveryResultCodeIsReadAsTheRouterSaidIt) {
  FakeNatPmpGateway gateway;
  for (int code : {0, 1, 2, 3, 4, 5, 77}) {
    SCOPED_TRACE(code);
    // Only code 0 carries a port and a lifetime; the refusals send zero for both. Port 0 is thus
    // accepted next to an error code, while the same port in a success is passed over as no
    // answer, as the next test shows.
    gateway.Respond([code](const std::string&) {
      return std::vector<std::string>{
          MapAnswer(129, code, 21300, code == 0 ? 21300 : 0, code == 0 ? 3600 : 0)};
    });
    const NatPmpAnswer map =
        AskNatPmpMapping("127.0.0.1", gateway.Port(), false, 21300, 21300, 7200, In(3000), nullptr);
    ASSERT_EQ(map.outcome, NatPmpAnswer::Outcome::kAnswered);
    EXPECT_EQ(map.result, code);
    EXPECT_FALSE(NatPmpResultText(code).empty());
  }
  // A refusal may come as the head alone (8 bytes).
  gateway.Respond([](const std::string&) {
    // The eight bytes are version 0, opcode 129, result 2 in two bytes and epoch 7 in four. An
    // error has nothing more to tell, so this length is enough for one, whereas a success cut to
    // 15 bytes is ignored.
    return std::vector<std::string>{Bytes({0, 129, 0, 2, 0, 0, 0, 7})};
  });
  const NatPmpAnswer head =
      AskNatPmpMapping("127.0.0.1", gateway.Port(), false, 21300, 21300, 7200, In(3000), nullptr);
  ASSERT_EQ(head.outcome, NatPmpAnswer::Outcome::kAnswered);
  EXPECT_EQ(head.result, kNatPmpNotAuthorized);
}

// Datagrams that are no answer to the question are passed over; the true answer after them is
// taken. Without one, the question ends at its deadline with no answer.
TEST(NatPmp, AnythingButTheAnswerToThisQuestionIsIgnored) {
  const struct {
    const char* what;
    // Each datagram differs from a valid answer to the question asked, TCP port 21300 with answer
    // opcode 130, in a way that must disqualify it. The lengths are tried on both sides of 16: 15
    // bytes are too few and 17 too many. A late answer about port 2130 shows that the internal
    // port is compared and not just the opcode.
    std::string junk;
  } cases[] = {
      {"short", MapAnswer(130, 0, 21300, 21300, 7200).substr(0, 15)},
      {"too short for a head", Bytes({0, 130, 0, 0, 0, 0, 0})},
      {"oversized", MapAnswer(130, 0, 21300, 21300, 7200) + Bytes({0})},
      {"wrong opcode (the UDP answer to a TCP question)", MapAnswer(129, 0, 21300, 21300, 7200)},
      {"a request, not an answer", MapAnswer(2, 0, 21300, 21300, 7200)},
      {"wrong version", Bytes({1}) + MapAnswer(130, 0, 21300, 21300, 7200).substr(1)},
      {"stale answer for another port", MapAnswer(130, 0, 2130, 2130, 7200)},
      {"stale answer to a removal", MapAnswer(130, 0, 21300, 0, 0)},
      {"grant of port 0", MapAnswer(130, 0, 21300, 0, 7200)},
      {"address answer", Bytes({0, 128, 0, 0, 0, 0, 0, 7, 203, 0, 113, 2})},
  };
  FakeNatPmpGateway gateway;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string junk = c.junk;
    // Both datagrams are sent for one question, the junk first. The true answer grants port 21301
    // for 600 seconds, values that none of the junk carries, so the checks below show which of the
    // two was taken.
    gateway.Respond([junk](const std::string&) {
      return std::vector<std::string>{junk, MapAnswer(130, 0, 21300, 21301, 600)};
    });
    const NatPmpAnswer map =
        AskNatPmpMapping("127.0.0.1", gateway.Port(), true, 21300, 21300, 7200, In(3000), nullptr);
    ASSERT_EQ(map.outcome, NatPmpAnswer::Outcome::kAnswered);
    EXPECT_EQ(map.result, 0);
    EXPECT_EQ(map.external_port, 21301);  // a granted port that differs is told as granted
    EXPECT_EQ(map.lifetime, 600u);

    // Now the junk comes alone. It must neither be taken as an answer nor end the wait early.
    gateway.Respond([junk](const std::string&) { return std::vector<std::string>{junk}; });
    // The time is read before In(400) sets the deadline, so a question that waits to its deadline
    // cannot measure less than 400 ms, however slow the machine is.
    const auto started = std::chrono::steady_clock::now();
    const NatPmpAnswer none =
        AskNatPmpMapping("127.0.0.1", gateway.Port(), true, 21300, 21300, 7200, In(400), nullptr);
    EXPECT_EQ(none.outcome, NatPmpAnswer::Outcome::kNoAnswer);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
  }
  // A short address answer holding a success is no answer either.
  gateway.Respond([](const std::string&) {
    // Eleven bytes: the last byte of the address is missing. Result 0 promises a whole address, so
    // the short form that is accepted for an error does not do here.
    return std::vector<std::string>{Bytes({0, 128, 0, 0, 0, 0, 0, 7, 203, 0, 113})};
  });
  EXPECT_EQ(AskNatPmpAddress("127.0.0.1", gateway.Port(), In(300), nullptr).outcome,
            NatPmpAnswer::Outcome::kNoAnswer);
}

TEST(NatPmp, ASilentGatewayIsAskedAgainAtDoublingIntervalsAndAWakerEndsTheWait) {
  FakeNatPmpGateway gateway;
  gateway.Respond([](const std::string&) { return std::vector<std::string>{}; });
  const NatPmpAnswer none = AskNatPmpAddress("127.0.0.1", gateway.Port(), In(1000), nullptr);
  EXPECT_EQ(none.outcome, NatPmpAnswer::Outcome::kNoAnswer);
  // At 0, 250 and 750 ms: three questions in one second, not a flood.
  const std::size_t asked = gateway.Requests().size();
  // The pauses are 250 and 500 ms and the next would be 1000, putting a fourth question at 1750
  // ms, after the deadline. The limits of 2 and 4 around the expected 3 leave room for a loaded
  // machine.
  EXPECT_GE(asked, 2u);
  EXPECT_LE(asked, 4u);

  // The waker is declared before the thread that uses it by reference, and the thread is joined
  // before the test ends, so Wake() does not touch a waker that is gone. With a deadline a minute
  // away, kCancelled can only stem from the wake after 50 ms, since silence would end as
  // kNoAnswer.
  Waker waker;
  std::thread cancel([&waker] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waker.Wake();
  });
  const NatPmpAnswer cancelled = AskNatPmpAddress("127.0.0.1", gateway.Port(), In(60000), &waker);
  cancel.join();
  EXPECT_EQ(cancelled.outcome, NatPmpAnswer::Outcome::kCancelled);
}

// A datagram to a loopback port without a socket is turned away by the system itself. That has an
// outcome of its own, kRefused, so a machine without the service is told apart from a gateway that
// stays silent until the 30 seconds are over.
TEST(NatPmp, AClosedPortIsNoServiceAtOnce) {
  const unsigned port = test::FreePort(SOCK_DGRAM);
  const NatPmpAnswer answer = AskNatPmpAddress("127.0.0.1", port, In(30000), nullptr);
  EXPECT_EQ(answer.outcome, NatPmpAnswer::Outcome::kRefused);
}

TEST(UpnpIgd, ActionsAndErrorsOfTheRoutersControlService) {
  FakeUpnpRouter router;
  // The router is found by the URL of its description, and the result carries the service type,
  // control URL and local address that the actions below work with. Without it they would have
  // nothing to ask, hence the ASSERT.
  const UpnpFound found = UpnpRouterAt(router.RootUrl());
  ASSERT_TRUE(found.found) << found.error;
  EXPECT_EQ(found.router.service_type, "urn:schemas-upnp-org:service:WANIPConnection:1");
  EXPECT_EQ(found.router.lan_address, "127.0.0.1");
  EXPECT_EQ(UpnpExternalAddress(found.router).address, "203.0.113.2");
  // The flag chooses TCP when true, so false adds the entry "UDP 21300". Code 0 stands for
  // success, and the deletion must name the same protocol and port to hit this entry.
  EXPECT_EQ(UpnpAddMapping(found.router, false, 21300, "127.0.0.1", 3600).code, 0);
  EXPECT_EQ(router.Mappings().at("UDP 21300"), "127.0.0.1:21300");
  EXPECT_EQ(UpnpDeleteMapping(found.router, false, 21300).code, 0);
  EXPECT_TRUE(router.Mappings().empty());
  for (int code : {kUpnpActionFailed, kUpnpNotAuthorized, kUpnpConflict}) {
    SCOPED_TRACE(code);
    // From here on the router answers AddPortMapping with this error; the next round replaces it
    // with another. The code must come back as it was sent, and its text must contain the number.
    router.FailAction("AddPortMapping", code);
    EXPECT_EQ(UpnpAddMapping(found.router, true, 21300, "127.0.0.1", 3600).code, code);
    EXPECT_NE(UpnpErrorText(code).find(std::to_string(code)), std::string::npos);
  }
  // Nothing listens on a port that was just found free, so the description cannot be fetched and
  // no router is found.
  EXPECT_FALSE(UpnpRouterAt("http://127.0.0.1:" + std::to_string(test::FreePort(SOCK_STREAM)) +
                            "/rootDesc.xml")
                   .found);
}

// ---- the set ------------------------------------------------------------------------------

class Reports {
 public:
  // The sink holds a pointer to this object, so a Reports must outlive the set it is given to. The
  // tests declare it before the set, and it is therefore destroyed after it. The lock is needed
  // because the set reports from its own side while the test waits in First().
  PortMappingSet::ReportSink Sink() {
    return [this](const RouterReport& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(r);
      changed_.notify_all();
    };
  }
  // The first report, waited for as an event (bounded so that a fault fails the test).
  RouterReport First() {
    // The condition is checked under the lock before waiting, so a report that came before this
    // call is not missed. After 20 seconds without one a default RouterReport is returned. The
    // result is a copy, so later reports cannot change it.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !reports_.empty(); });
    return reports_.empty() ? RouterReport() : reports_.front();
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RouterReport> reports_;
};

// The gateway's address and port are given outright and UPnP is off, so the set asks the fake
// gateway on loopback and nothing else.
PortMappingConfig NatPmpOnly(unsigned port, const std::string& record_folder = "") {
  PortMappingConfig c;
  c.use_upnp = false;
  c.natpmp_gateway = "127.0.0.1";
  c.natpmp_port = port;
  c.record_folder = record_folder;
  return c;
}

// The counterpart for UPnP: the set goes straight to the router described at url, and NAT-PMP is
// off.
PortMappingConfig UpnpOnly(const std::string& url) {
  PortMappingConfig c;
  c.use_natpmp = false;
  c.upnp_root_url = url;
  return c;
}

TEST(PortMappingSet, NatPmpGrantGivesTheInviteAndStopRemovesEveryForwardingAndTheRecord) {
  test::TempDir dir;
  const std::string folder = dir.Path() + "/";
  FakeNatPmpGateway gateway;
  Reports reports;
  {
    // The set lives in an inner block because its end is part of the test: the forwardings and the
    // record must be gone once the destructor has run, while the gateway and the folder still
    // exist to be looked at. The first argument true asks for UDP and TCP, false for TCP alone.
    PortMappingSet set(HostedGamePorts(true, 21300), NatPmpOnly(gateway.Port(), folder),
                       reports.Sink());
    set.Start();
    const RouterReport r = reports.First();
    ASSERT_EQ(r.outcome, RouterReport::Outcome::kOpened) << r.message;
    EXPECT_EQ(r.method, "NAT-PMP");
    EXPECT_EQ(r.invite, "Join my game at 203.0.113.2:21300");
    EXPECT_NE(r.message.find("UDP and TCP port 21300"), std::string::npos) << r.message;
    EXPECT_EQ(gateway.Mappings().size(), 2u);
    // The record names both forwardings while they stand.
    const std::string record = test::ReadFile(folder + "router-" + std::to_string(::getpid()));
    // The line holds all that is needed to take the forwarding back later: the gateway, its port,
    // the protocol and the forwarded port. The process id in the file's name tells a later start
    // whose record it is.
    EXPECT_NE(record.find("NATPMP 127.0.0.1 " + std::to_string(gateway.Port()) + " UDP 21300"),
              std::string::npos);
    EXPECT_NE(record.find("TCP 21300"), std::string::npos);
  }
  EXPECT_TRUE(gateway.Mappings().empty());
  EXPECT_TRUE(test::ListNames(dir.Path()).empty());
  // Removing the forwardings makes no second report; the one about the opening stays the only one.
  EXPECT_EQ(reports.Count(), 1u);
}

TEST(PortMappingSet, AnotherGrantedPortIsTheInvitesPort) {
  FakeNatPmpGateway gateway;
  gateway.Respond([&gateway](const std::string& q) {
    std::vector<std::string> out = gateway.Standard(q);
    // Only the UDP grant is changed. Bytes 8 to 11 of a request are the lifetime, and four zero
    // bytes there mean a removal, which must get the standard answer and not a grant of port 40000
    // for 7200 seconds.
    if (q.size() == 12 && q[1] == 1 && q.substr(8, 4) != std::string(4, '\0'))
      out = {MapAnswer(129, 0, 21300, 40000, 7200)};
    return out;
  });
  Reports reports;
  PortMappingSet set(HostedGamePorts(true, 21300), NatPmpOnly(gateway.Port()), reports.Sink());
  set.Start();
  const RouterReport r = reports.First();
  ASSERT_EQ(r.outcome, RouterReport::Outcome::kOpened);
  EXPECT_EQ(r.invite, "Join my game at 203.0.113.2:40000");
  EXPECT_NE(r.message.find("40000 instead of 21300"), std::string::npos) << r.message;
}

TEST(PortMappingSet, RefusalsAndSharedAddressesAreToldPlainly) {
  // The first two rows have a public address but the mapping fails; the last two get their mapping
  // but the address is of no use to players outside. A network failure therefore counts as a
  // shared address and not as a refusal, because the router was willing but has no public address
  // to offer.
  const struct {
    const char* what;
    std::string public_address;
    int map_result;
    RouterReport::Outcome outcome;
    const char* words;
  } cases[] = {
      {"refused", "203.0.113.2", kNatPmpNotAuthorized, RouterReport::Outcome::kRefused,
       "refused to forward UDP and TCP port 21300"},
      {"no public address", "203.0.113.2", kNatPmpNetworkFailure,
       RouterReport::Outcome::kSharedAddress, "carrier-grade NAT"},
      {"carrier-grade NAT", "100.64.3.4", 0, RouterReport::Outcome::kSharedAddress,
       "(100.64.3.4) is itself private or shared"},
      {"behind another router", "192.168.178.20", 0, RouterReport::Outcome::kSharedAddress,
       "behind another router"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNatPmpGateway gateway(c.public_address);
    const int result = c.map_result;
    gateway.Respond([&gateway, result](const std::string& q) {
      // The length tells the questions apart: a mapping request has 12 bytes, an address request
      // 2, and the latter still gets the standard answer. Adding 128 to the opcode turns 1 into
      // 129 and 2 into 130, and bytes 4 and 5 hold the internal port, which must be echoed for the
      // answer to be accepted.
      if (q.size() == 12 && result != 0)
        return std::vector<std::string>{MapAnswer(128 + q[1], result, test::Be16(q, 4), 0, 0)};
      return gateway.Standard(q);
    });
    Reports reports;
    PortMappingSet set(HostedGamePorts(true, 21300), NatPmpOnly(gateway.Port()), reports.Sink());
    set.Start();
    const RouterReport r = reports.First();
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
    EXPECT_TRUE(r.invite.empty());
    // Stopped by hand, since the gateway is checked while the set still exists. In the rows with
    // result 0 forwardings were granted though no invite came of them, and they must be gone as
    // well.
    set.Stop();
    EXPECT_TRUE(gateway.Mappings().empty());
  }
}

TEST(PortMappingSet, ASilentRouterIsToldWithinTheDeadlineWithWhatToForwardByHand) {
  FakeNatPmpGateway gateway;
  gateway.Respond([](const std::string&) { return std::vector<std::string>{}; });
  Reports reports;
  PortMappingConfig config = NatPmpOnly(gateway.Port());
  // The set may wait 600 ms for an answer. The limit of three seconds below allows for a slow
  // machine and still fails if this setting is not heeded.
  config.answer_ms = 600;
  const auto started = std::chrono::steady_clock::now();
  PortMappingSet set(HostedGamePorts(false, 21300), config, reports.Sink());
  set.Start();
  const RouterReport r = reports.First();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(r.outcome, RouterReport::Outcome::kNoAnswer);
  EXPECT_NE(r.message.find("Forward TCP port 21300 to 127.0.0.1 by hand"), std::string::npos)
      << r.message;
}

TEST(PortMappingSet, UpnpGrantsAndErrors) {
  {
    FakeUpnpRouter router;
    Reports reports;
    {
      PortMappingSet set(HostedGamePorts(true, 21300), UpnpOnly(router.RootUrl()), reports.Sink());
      set.Start();
      const RouterReport r = reports.First();
      ASSERT_EQ(r.outcome, RouterReport::Outcome::kOpened) << r.message;
      EXPECT_EQ(r.method, "UPnP");
      EXPECT_EQ(r.invite, "Join my game at 203.0.113.2:21300");
      EXPECT_EQ(router.Mappings().size(), 2u);
    }
    EXPECT_TRUE(router.Mappings().empty());
  }
  // The same code can lead to different outcomes: 501 from AddPortMapping is told as a shared
  // address, 501 from GetExternalIPAddress as a refusal. The failing action therefore belongs to
  // the row as much as the code does.
  const struct {
    const char* what;
    std::string external;
    std::string failing;
    int code;
    RouterReport::Outcome outcome;
  } cases[] = {
      {"606", "203.0.113.2", "AddPortMapping", 606, RouterReport::Outcome::kRefused},
      {"718", "203.0.113.2", "AddPortMapping", 718, RouterReport::Outcome::kRefused},
      {"501", "203.0.113.2", "AddPortMapping", 501, RouterReport::Outcome::kSharedAddress},
      {"address 501", "203.0.113.2", "GetExternalIPAddress", 501, RouterReport::Outcome::kRefused},
      {"empty address", "", "", 0, RouterReport::Outcome::kSharedAddress},
      {"private address", "10.1.2.3", "", 0, RouterReport::Outcome::kSharedAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUpnpRouter router(c.external);
    // Without a failing action the router grants everything, and the external address alone
    // decides the outcome.
    if (!c.failing.empty()) router.FailAction(c.failing, c.code);
    Reports reports;
    PortMappingSet set(HostedGamePorts(true, 21300), UpnpOnly(router.RootUrl()), reports.Sink());
    set.Start();
    const RouterReport r = reports.First();
    EXPECT_EQ(r.outcome, c.outcome) << r.message;
    // Code 718 is a conflict: the port is already forwarded elsewhere. The player can do something
    // about that, so the message has to say more than that the router refused.
    if (c.code == 718) {
      EXPECT_NE(r.message.find("another computer"), std::string::npos);
    }
    set.Stop();
    EXPECT_TRUE(router.Mappings().empty());
  }
}

TEST(PortMappingSet, BothAskedTheFirstGrantWinsAndTheOtherIsTakenBack) {
  FakeNatPmpGateway gateway;
  FakeUpnpRouter router("198.51.100.7");
  PortMappingConfig config = NatPmpOnly(gateway.Port());
  config.use_upnp = true;
  config.upnp_root_url = router.RootUrl();
  Reports reports;
  {
    PortMappingSet set(HostedGamePorts(true, 21300), config, reports.Sink());
    set.Start();
    // The report comes with the first grant, when the other router may still be busy with its own
    // answer. That is why the test waits before it looks at the loser's forwardings.
    const RouterReport r = reports.First();
    ASSERT_EQ(r.outcome, RouterReport::Outcome::kOpened);
    // Whichever won, only its forwardings stay once both have answered.
    test::WaitFor([&] { return gateway.Mappings().empty() || router.Mappings().empty(); },
                  std::chrono::seconds(10));
    if (r.method == "NAT-PMP")
      EXPECT_TRUE(router.Mappings().empty());
    else
      EXPECT_TRUE(gateway.Mappings().empty());
  }
  EXPECT_TRUE(gateway.Mappings().empty());
  EXPECT_TRUE(router.Mappings().empty());
}

TEST(PortMappingSet, TheNextStartRemovesWhatAKilledLauncherLeft) {
  test::TempDir dir;
  const std::string folder = dir.Path() + "/";
  FakeNatPmpGateway gateway;
  FakeUpnpRouter router;
  // A process that has ended: its id names a record nobody runs under any more.
  const pid_t child = ::fork();
  // The child leaves by _exit, so it runs no destructors or exit handlers on its copy of the
  // test's state. The parent then waits for it: until it is reaped, its id would still belong to a
  // process and the record would seem to be in use.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // Both forwardings are made by direct calls and not through a set, so nothing in this process
  // would remove them. Only the record written below leads to them.
  ASSERT_EQ(
      AskNatPmpMapping("127.0.0.1", gateway.Port(), false, 21300, 21300, 7200, In(3000), nullptr)
          .result,
      0);
  const UpnpFound found = UpnpRouterAt(router.RootUrl());
  ASSERT_TRUE(found.found);
  // Lifetime 0 asks for a UPnP forwarding that does not expire, the kind that would stay for good
  // if nobody took it back.
  ASSERT_EQ(UpnpAddMapping(found.router, true, 21300, "127.0.0.1", 0).code, 0);
  // Two good lines are followed by two broken ones, which must be skipped without stopping the
  // clean-up. A UPNP line keeps the service type and control URL, so the deletion can be sent
  // without searching for the router again.
  test::WriteFile(folder + "router-" + std::to_string(child),
                  "NATPMP 127.0.0.1 " + std::to_string(gateway.Port()) + " UDP 21300\n" +
                      "UPNP TCP 21300 " + found.router.service_type + " " +
                      found.router.control_url + "\n" + "UPNP TCP 1 bad\nNATPMP x\n");
  // This process's own record and a running one are left alone.
  test::WriteFile(folder + "router-" + std::to_string(::getpid()), "NATPMP 127.0.0.1 1 UDP 1\n");
  // Process 1 runs as long as the system does, so this record has a living owner.
  test::WriteFile(folder + "router-1", "NATPMP 127.0.0.1 1 UDP 1\n");

  // The count is of forwardings removed, not of files or lines: the dead record has four lines,
  // two of them usable.
  EXPECT_EQ(RemoveLeftoverMappings(folder), 2);
  EXPECT_TRUE(gateway.Mappings().empty());
  EXPECT_TRUE(router.Mappings().empty());
  const std::vector<std::string> left = test::ListNames(dir.Path());
  // Of the three records written, the dead process's is deleted once dealt with; the other two
  // remain.
  EXPECT_EQ(left.size(), 2u);
}

TEST(Invite, LineAndWhatAPlayerPastes) {
  EXPECT_EQ(InviteLine("203.0.113.2", 21300), "Join my game at 203.0.113.2:21300");
  // Spaces around the text, small letters and a full stop at the end are forgiven, as they come
  // with pasting from a chat. A port is required and must be 1 to 65535 with nothing after its
  // digits. An IPv6 address needs brackets, since in 2001:db8::1 the last group could not be told
  // from a port.
  const struct {
    const char* text;
    bool ok;
    const char* address;
    unsigned port;
  } cases[] = {
      {"Join my game at 203.0.113.2:21300", true, "203.0.113.2", 21300},
      {"  join my game at 203.0.113.2:21300.\n", true, "203.0.113.2", 21300},
      {"198.51.100.4:213", true, "198.51.100.4", 213},
      {"duke.example.net:4000", true, "duke.example.net", 4000},
      {"[2001:db8::1]:21300", true, "2001:db8::1", 21300},
      {"203.0.113.2", false, "", 0},
      {"2001:db8::1", false, "", 0},
      {"203.0.113.2:0", false, "", 0},
      {"203.0.113.2:70000", false, "", 0},
      {"203.0.113.2:21x", false, "", 0},
      {"bad host!:21300", false, "", 0},
      {":21300", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both are set beforehand to values no row yields, which shows that a refused text leaves the
    // caller's variables as they were.
    std::string address = "kept";
    unsigned port = 1;
    EXPECT_EQ(ReadInvite(c.text, &address, &port), c.ok);
    EXPECT_EQ(address, c.ok ? c.address : "kept");
    EXPECT_EQ(port, c.ok ? c.port : 1u);
  }
}

TEST(UdpSocketAddresses, PrivateAndSharedRanges) {
  for (const char* a : {"10.0.0.1", "172.16.5.5", "172.31.255.255", "192.168.1.1", "100.64.0.1",
                        "100.127.255.255", "127.0.0.1", "169.254.1.1", "0.0.0.0", "", "x"})
    EXPECT_TRUE(IsPrivateOrSharedIpv4(a)) << a;
  for (const char* a : {"203.0.113.2", "198.51.100.1", "172.32.0.1", "100.128.0.1", "8.8.8.8"})
    EXPECT_FALSE(IsPrivateOrSharedIpv4(a)) << a;
}

}  // namespace
}  // namespace fnrx
