// SPDX-License-Identifier: GPL-3.0-or-later
// The check that an IPX tunnel server answers, against small UDP servers of the test on
// 127.0.0.1, and the supervisor's check before its program.
#include "netplay/IpxTunnel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "DosTestSupport.h"
#include "TestSupport.h"
#include "os/ProcessSpawn.h"

namespace fnrx {
namespace {

using test::Exists;
using test::TempDir;
using test::WaitFor;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 1500;

// A UDP socket on 127.0.0.1 with a port the system chose.
struct UdpServer {
  int fd = -1;
  unsigned port = 0;
  UdpServer() { fd = test::BindLoopback(SOCK_DGRAM, &port); }
  ~UdpServer() {
    if (fd >= 0) ::close(fd);
  }
};

// Answers registrations the way the tunnel server does, with answer() making the answer from
// the registration; counts what it got.
class Responder {
 public:
  explicit Responder(std::function<std::string(const std::string&)> answer)
      : answer_(std::move(answer)), thread_([this] { Run(); }) {}
  ~Responder() {
    stop_ = true;
    thread_.join();
  }
  unsigned Port() const { return server_.port; }
  std::atomic<int> registrations{0};
  std::atomic<bool> malformed{false};

 private:
  void Run() {
    while (!stop_) {
      pollfd p = {server_.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      unsigned char buf[1500];
      sockaddr_in from = {};
      socklen_t len = sizeof from;
      const ssize_t n =
          ::recvfrom(server_.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      const std::string packet(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
      // A registration: 30 bytes, destination socket 2 at the null address.
      const std::string expected = std::string("\xFF\xFF\x00\x1E", 4) + std::string(12, '\0') +
                                   std::string("\x00\x02", 2) + std::string(10, '\0') +
                                   std::string("\x00\x02", 2);
      if (packet != expected) malformed = true;
      ++registrations;
      const std::string reply = answer_(packet);
      if (!reply.empty())
        ::sendto(server_.fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 len);
    }
  }
  UdpServer server_;
  std::function<std::string(const std::string&)> answer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The server's answer: the header addressed to the client (network 0, its node), socket 2,
// from network 1, socket 2.
std::string TunnelAnswer(const std::string&) {
  std::string a(30, '\0');
  a[0] = a[1] = '\xFF';
  a[3] = 30;
  a[10] = 127;
  a[13] = 1;
  a[17] = 2;
  a[21] = 1;
  a[29] = 2;
  return a;
}

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

IpxProbe Prepared(unsigned port, int timeout_ms = kTimeoutMs) {
  IpxProbe probe;
  EXPECT_TRUE(PrepareIpxProbe(&probe, "127.0.0.1", port, timeout_ms, "no tunnel"));
  return probe;
}

TEST(IpxTunnelProbe, AServerThatAnswersTheRegistrationIsThere) {
  Responder server(TunnelAnswer);
  const IpxProbe probe = Prepared(server.Port());
  const auto start = Clock::now();
  EXPECT_TRUE(RunIpxProbe(probe));
  EXPECT_LT(MsSince(start), kTimeoutMs);
  EXPECT_EQ(server.registrations, 1);
  EXPECT_FALSE(server.malformed);
}

TEST(IpxTunnelProbe, NothingListeningFailsWithinTheBound) {
  unsigned port;
  {
    UdpServer closed;  // a port that was free a moment ago and is closed again
    port = closed.port;
  }
  const IpxProbe probe = Prepared(port);
  const auto start = Clock::now();
  EXPECT_FALSE(RunIpxProbe(probe));
  const long took = MsSince(start);
  EXPECT_LT(took, kTimeoutMs + 1000);
}

TEST(IpxTunnelProbe, ASilentOrWrongServerIsNotATunnel) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> answer;
  };
  const Case cases[] = {
      {"silent", [](const std::string&) { return std::string(); }},
      {"echo of the registration's length only",
       [](const std::string&) { return std::string(29, '\0'); }},
      {"wrong socket",
       [](const std::string& r) {
         std::string a = TunnelAnswer(r);
         a[17] = 5;
         return a;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Responder server(c.answer);
    const IpxProbe probe = Prepared(server.Port(), 1200);
    const auto start = Clock::now();
    EXPECT_FALSE(RunIpxProbe(probe));
    const long took = MsSince(start);
    // It asked again within its time, and gave up at its bound.
    EXPECT_GE(server.registrations, 2);
    EXPECT_GE(took, 1100);
    EXPECT_LT(took, 2500);
  }
}

TEST(IpxTunnelProbe, AHostComingUpLateIsStillFound) {
  unsigned port;
  {
    UdpServer closed;
    port = closed.port;
  }
  const IpxProbe probe = Prepared(port, 4000);
  std::thread late([port] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // The same port, now with a server behind it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) > 0) {
        char buf[64];
        sockaddr_in from = {};
        socklen_t len = sizeof from;
        if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) > 0) {
          const std::string reply = TunnelAnswer("");
          ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
      }
    }
    ::close(fd);
  });
  EXPECT_TRUE(RunIpxProbe(probe));
  late.join();
}

TEST(IpxTunnelProbe, AddressesAreResolvedBeforehand) {
  IpxProbe probe;
  EXPECT_TRUE(PrepareIpxProbe(&probe, "::1", 213, 100, "m"));
  EXPECT_EQ(probe.addr.ss_family, AF_INET6);
  EXPECT_TRUE(PrepareIpxProbe(&probe, "127.0.0.1", 213, 100, "m"));
  EXPECT_EQ(probe.addr.ss_family, AF_INET);
  EXPECT_STREQ(probe.message, "m");
  EXPECT_FALSE(PrepareIpxProbe(&probe, "127.0.0.1", 0, 100, "m"));
  EXPECT_FALSE(PrepareIpxProbe(&probe, "127.0.0.1", 65536, 100, "m"));
  // An unprepared probe never reports success.
  EXPECT_FALSE(RunIpxProbe(IpxProbe{}));
}

}  // namespace
}  // namespace fnrx
