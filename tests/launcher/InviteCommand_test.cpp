// SPDX-License-Identifier: GPL-3.0-or-later
// fnrx32 --invite: the invite printed once the router grants, the forwarding kept until a
// termination signal and removed then; the reason and status 1 when the router says no.
#include "launcher/InviteCommand.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <sstream>
#include <thread>

#include "DosTestSupport.h"
#include "FakeRouter.h"

namespace fnrx {
namespace {

// Runs InviteCommand against a fake NAT-PMP gateway on the local machine and checks its output,
// its status and the forwardings the gateway holds. GatewayAt turns UPnP off and points NAT-PMP at
// the fake's port. The success test runs the command on a second thread, since it stays until a
// signal comes, and watches a WatchedBuf for the invite before sending SIGTERM. The other tests
// call it directly, because after a refusal, silence or bad arguments it returns by itself.
PortMappingConfig GatewayAt(unsigned port) {
  PortMappingConfig c;
  c.use_upnp = false;
  c.natpmp_gateway = "127.0.0.1";
  c.natpmp_port = port;
  return c;
}

// A stream another thread may watch while the command writes it.
class WatchedBuf : public std::stringbuf {
 public:
  std::string Text() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return str();
  }

 protected:
  int sync() override { return 0; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::stringbuf::overflow(c);
  }

 private:
  // Recursive because the base class's xsputn may call the virtual overflow on the same thread
  // while the lock is held.
  std::recursive_mutex mutex_;
};

TEST(InviteCommand, PrintsTheInviteKeepsTheForwardingUntilSigtermAndRemovesIt) {
  test::FakeNatPmpGateway gateway;
  WatchedBuf out_buf;
  std::ostream out(&out_buf);
  std::ostringstream err;
  int status = -1;
  std::thread command([&] {
    status = InviteCommand({"ipx", "21300"}, out, err, GatewayAt(gateway.Port()));
  });
  ASSERT_TRUE(test::WaitFor([&] { return !out_buf.Text().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(out_buf.Text(), "Join my game at 203.0.113.2:21300\n");
  EXPECT_EQ(gateway.Mappings().size(), 2u);
  ::kill(::getpid(), SIGTERM);
  // Joined before status is read, as the other thread writes it.
  command.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(gateway.Mappings().empty());
}

TEST(InviteCommand, ARefusalOrNoAnswerEndsWithStatusOneAndTheReason) {
  test::FakeNatPmpGateway refusing;
  refusing.Respond([](const std::string& q) {
    if (q.size() == 2)
      return std::vector<std::string>{test::Bytes({0, 128, 0, 0, 0, 0, 0, 7, 203, 0, 113, 2})};
    // A reply carries the request's opcode plus 128: a TCP request, opcode 2, is answered with
    // 130. The result code 2 is the refusal.
    return std::vector<std::string>{
        test::Bytes({0, static_cast<char>(128 + q[1]), 0, 2, 0, 0, 0, 7})};
  });
  std::ostringstream out, err;
  EXPECT_EQ(InviteCommand({"serial", "21300"}, out, err, GatewayAt(refusing.Port())), 1);
  EXPECT_TRUE(out.str().empty());
  EXPECT_NE(err.str().find("refused to forward TCP port 21300"), std::string::npos) << err.str();

  test::FakeNatPmpGateway silent;
  silent.Respond([](const std::string&) { return std::vector<std::string>{}; });
  PortMappingConfig config = GatewayAt(silent.Port());
  // Shortens the wait for an answer that does not come.
  config.answer_ms = 500;
  std::ostringstream out2, err2;
  EXPECT_EQ(InviteCommand({"ipx", "21300"}, out2, err2, config), 1);
  EXPECT_NE(err2.str().find("did not answer"), std::string::npos) << err2.str();

  // Wrong arguments give status 2 and the usage text, apart from status 1 for a router that did
  // not grant.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"ipx"},
                                              {"modem", "21300"},
                                              {"ipx", "0"},
                                              {"ipx", "70000"},
                                              {"ipx", "21x"}}) {
    std::ostringstream o, e;
    EXPECT_EQ(InviteCommand(bad, o, e, config), 2);
    EXPECT_NE(e.str().find("usage"), std::string::npos);
  }
}

}  // namespace
}  // namespace fnrx
