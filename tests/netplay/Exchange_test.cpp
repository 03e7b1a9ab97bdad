// SPDX-License-Identifier: GPL-3.0-or-later
// The host's server and the joiner's client on 127.0.0.1, honest and hostile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "../support/MapWriter.h"
#include "NetplayTestSupport.h"
#include "TestSupport.h"
#include "netplay/ExchangeClient.h"
#include "netplay/ExchangeServer.h"

namespace fnrx {
namespace {

using test::FakePeer;

// A connection to the server on 127.0.0.1 from the loopback address source (another address
// of 127.0.0.0/8 stands for another peer).
int ConnectFrom(const char* source, unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Connect(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the other side sends until it closes the connection (or 30 s pass: "timeout").
std::string ReadUntilClosed(int fd, std::size_t max = 1 << 20) {
  std::string got;
  char buf[4096];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    if (got.size() < max) got.append(buf, static_cast<std::size_t>(n));
  }
  return "timeout";
}

std::string StatusOf(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

struct Host {
  GameDescription description;
  std::string map;
  ExchangeServer server;
  explicit Host(ExchangeServerLimits limits = ExchangeServerLimits()) {
    map = test::SmallMap(3, 'h');
    description.map_name = "HOSTMAP.MAP";
    description.map = {map.size(), Sha256Hex(map)};
    description.scripts[0] = {true, {5, Sha256Hex(std::string("game\n"))}};
    EXPECT_EQ(server.Start("127.0.0.1", 0, description, map, limits).Error(), "");
  }
};

TEST(Exchange, JoinerReadsTheHostsDescriptionAndMap) {
  Host host;
  const HostGame game = AskHost("127.0.0.1", host.server.Port());
  ASSERT_EQ(game.outcome, HostGame::Outcome::kDescribed) << game.reason;
  EXPECT_TRUE(game.description == host.description);
  const Result<std::string> map = FetchHostMap("127.0.0.1", host.server.Port(), game.description);
  EXPECT_TRUE(map.Ok()) << map.Error();
  EXPECT_EQ(map.Value(), host.map);
}

TEST(Exchange, AHostPlayingNoMapServesNoMap) {
  ExchangeServer server;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, GameDescription(), "ignored").Ok());
  const int fd = Connect(server.Port());
  ASSERT_TRUE(FakePeer::SendAll(fd, "GET /fnrx32/v1/map HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(StatusOf(ReadUntilClosed(fd)), "HTTP/1.1 404 Not Found");
  ::close(fd);
}

TEST(Exchange, NothingListeningMeansNoLauncher) {
  // A port just freed: nothing takes connections there.
  unsigned port;
  {
    ExchangeServer probe;
    ASSERT_TRUE(probe.Start("127.0.0.1", 0, GameDescription(), "").Ok());
    port = probe.Port();
  }
  const HostGame game = AskHost("127.0.0.1", port);
  EXPECT_EQ(game.outcome, HostGame::Outcome::kNoLauncher);
}

TEST(Exchange, ATakenPortIsReported) {
  Host first;
  ExchangeServer second;
  const Outcome started = second.Start("127.0.0.1", first.server.Port(), GameDescription(), "");
  EXPECT_FALSE(started.Ok());
  const std::string& why = started.Error();
  EXPECT_NE(why.find("cannot listen on TCP port " + std::to_string(first.server.Port())),
            std::string::npos)
      << why;
  EXPECT_FALSE(second.Running());
}

// Hostile joiners: each request gets a short answer or a closed connection, never the map
// unless asked for properly, and the server still serves an honest joiner afterwards.
TEST(Exchange, HostileJoinersGetAnErrorOrAClosedConnection) {
  ExchangeServerLimits limits;
  limits.request_ms = 1000;
  Host host(limits);
  const struct {
    const char* what;
    std::string request;
    std::string status;  // "" : closed without an answer
  } cases[] = {
      {"other path", "GET /etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"dot dot path", "GET /fnrx32/v1/../v1/map HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"query", "GET /fnrx32/v1/map?x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"encoded", "GET /fnrx32/v1/%6dap HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"other method", "POST /fnrx32/v1/map HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 405 Method Not Allowed"},
      {"not http", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"no version", "GET /fnrx32/v1/map\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"huge request line", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n", ""},
      {"huge headers", "GET /fnrx32/v1/map HTTP/1.1\r\n" + std::string(3000, 'X') + ": y\r\n\r\n",
       ""},
      {"unfinished request", "GET /fnrx32/v1/map HTTP/1.1\r\n", ""},
  };
  for (const auto& c : cases) {
    const int fd = Connect(host.server.Port());
    ASSERT_GE(fd, 0);
    FakePeer::SendAll(fd, c.request);  // the server may close before all of it is taken
    const std::string answer = ReadUntilClosed(fd);
    ::close(fd);
    EXPECT_NE(answer, "timeout") << c.what;
    EXPECT_EQ(answer.empty() ? "" : StatusOf(answer), c.status) << c.what;
    EXPECT_EQ(answer.find(host.map.substr(20, 40)), std::string::npos) << c.what;
  }
  EXPECT_EQ(AskHost("127.0.0.1", host.server.Port()).outcome, HostGame::Outcome::kDescribed);
}

TEST(Exchange, AnEndlessRequestIsCutOffAfterItsLimit) {
  Host host;
  const int fd = Connect(host.server.Port());
  ASSERT_GE(fd, 0);
  // The server stops reading after 2 KiB without a blank line: the rest is never taken.
  EXPECT_FALSE(FakePeer::SendAll(fd, "GET /" + std::string(64 << 20, 'a')));
  ::close(fd);
  EXPECT_EQ(AskHost("127.0.0.1", host.server.Port()).outcome, HostGame::Outcome::kDescribed);
}

// The description as the server answers a peer at source: its status line, "" when the
// connection was closed without a word.
std::string AskFrom(const char* source, unsigned port) {
  const int fd = ConnectFrom(source, port);
  if (fd < 0) return "cannot connect";
  FakePeer::SendAll(fd, "GET /fnrx32/v1/game HTTP/1.1\r\n\r\n");
  const std::string answer = ReadUntilClosed(fd);
  ::close(fd);
  return StatusOf(answer);
}

TEST(Exchange, ManyIdleConnectionsAreTurnedAwayAndTheServerRecovers) {
  ExchangeServerLimits limits;
  limits.request_ms = 600000;  // the idle ones stay for the whole test
  limits.max_connections = 4;
  limits.max_per_address = 4;
  Host host(limits);
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(Connect(host.server.Port()));
  // The server takes the four before the next ones (connections wait in order): each extra
  // one from the same address is closed without a word, its request unanswered.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AskFrom("127.0.0.1", host.server.Port()), "") << i;
  // Once they end (the server closes its side when it has let them go), an honest joiner is
  // served again.
  for (int fd : idle) {
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(ReadUntilClosed(fd), "");
    ::close(fd);
  }
  EXPECT_EQ(AskHost("127.0.0.1", host.server.Port()).outcome, HostGame::Outcome::kDescribed);
}

// One peer holding many idle connections (renewing them as fast as it likes) keeps neither
// another peer nor a peer not yet seen from being served, with the server's own limits.
TEST(Exchange, OnePeersIdleConnectionsNeverKeepAnotherOut) {
  ExchangeServerLimits limits;
  limits.request_ms = 600000;  // only the limits on places decide here, not the deadline
  Host host(limits);
  const unsigned port = host.server.Port();
  ASSERT_LT(limits.max_per_address, limits.max_connections / 4);
  std::vector<int> idle;
  for (int i = 0; i < limits.max_per_address; ++i) {
    const int fd = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // Its share is taken, far below all places: its next request is turned away.
  EXPECT_EQ(AskFrom("127.0.0.2", port), "");
  // However many more it opens, another address is served.
  for (int i = 0; i < 2 * limits.max_connections; ++i) {
    const int fd = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  EXPECT_EQ(AskFrom("127.0.0.3", port), "HTTP/1.1 200 OK");
  // Every place taken, by peers holding their whole share each: an address not yet seen is
  // still served (the oldest idle request of the busiest address gives way).
  for (int peer = 10; static_cast<int>(idle.size()) < 4 * limits.max_connections; ++peer) {
    const std::string source = "127.0.0." + std::to_string(peer);
    for (int i = 0; i < limits.max_per_address; ++i) {
      const int fd = ConnectFrom(source.c_str(), port);
      ASSERT_GE(fd, 0);
      idle.push_back(fd);
    }
  }
  EXPECT_EQ(AskFrom("127.0.0.200", port), "HTTP/1.1 200 OK");
  EXPECT_EQ(AskFrom("127.0.0.201", port), "HTTP/1.1 200 OK");
  for (int fd : idle) ::close(fd);
}

// A request that never ends (bytes trickling in, never the blank line) is dropped at the
// request deadline from the connection on, not kept alive by its trickle.
TEST(Exchange, ARequestThatNeverEndsIsDroppedAtItsDeadline) {
  ExchangeServerLimits limits;
  limits.request_ms = 1000;
  Host host(limits);
  const int fd = Connect(host.server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(FakePeer::SendAll(fd, "GET /fnrx32/v1/game HTTP/1.1\r\n"));
  bool dropped = false;
  // Far longer than the deadline; a byte every 100 ms keeps an idle timeout from ever firing.
  for (int i = 0; i < 300 && !dropped; ++i) {
    if (!FakePeer::SendAll(fd, "X")) {
      dropped = true;
      break;
    }
    pollfd p = {fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[256];
      dropped = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
      EXPECT_TRUE(dropped) << "the unfinished request was answered";
    }
  }
  EXPECT_TRUE(dropped);
  ::close(fd);
  EXPECT_EQ(AskHost("127.0.0.1", host.server.Port()).outcome, HostGame::Outcome::kDescribed);
}

TEST(Exchange, ASlowReaderIsCutOffAtTheDeadlineAndStopEndsEverything) {
  ExchangeServerLimits limits;
  limits.response_ms = 1000;
  GameDescription d;
  // More than the system's socket buffers hold (the server does not check what it serves).
  const std::string map = test::Pattern(kMaxExchangedMapBytes, 5);
  d.map_name = "BIG.MAP";
  d.map = {map.size(), Sha256Hex(map)};
  ExchangeServer server;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, d, map, limits).Ok());
  const int fd = Connect(server.Port());
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(FakePeer::SendAll(fd, "GET /fnrx32/v1/map HTTP/1.1\r\n\r\n"));
  // Reads nothing: the server gives up on it at its deadline and resets the connection, so
  // what can be read afterwards ends short of the whole map.
  pollfd p = {fd, POLLRDHUP, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  const std::string got = ReadUntilClosed(fd, 16 << 20);
  EXPECT_NE(got, "timeout");
  EXPECT_LT(got.size(), map.size());
  ::close(fd);
  // A connection still open when the server stops is closed at once, and Stop returns.
  const int open = Connect(server.Port());
  const auto t0 = std::chrono::steady_clock::now();
  server.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(ReadUntilClosed(open), "");
  ::close(open);
}

// Hostile hosts: every answer gets a reason, within the client's deadline.
TEST(Exchange, HostileHostsAreRefusedWithAReason) {
  const std::string hex(64, 'a');
  const std::string doc =
      "FNRX32-GAME 1\nmap none\nscript GAME.CON absent\nscript USER.CON absent\nscript DEFS.CON "
      "absent\n";
  auto reply = [](std::string bytes) {
    return [bytes](int fd, const std::atomic<bool>&) { FakePeer::SendAll(fd, bytes); };
  };
  auto endless = [](std::string head) {
    return [head](int fd, const std::atomic<bool>& stop) {
      FakePeer::SendAll(fd, head);
      const std::string chunk(65536, 'x');
      while (!stop && FakePeer::SendAll(fd, chunk)) {
      }
    };
  };
  auto slow = [](std::string bytes) {
    return [bytes](int fd, const std::atomic<bool>& stop) {
      for (char c : bytes) {
        if (stop || !FakePeer::SendAll(fd, std::string(1, c))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    };
  };
  const struct {
    const char* what;
    FakePeer::Answer answer;
    const char* reason_part;
  } cases[] = {
      {"closes at once", reply(""), "without an answer"},
      {"not http", reply("SSH-2.0-OpenSSH\r\n\r\n"), "not HTTP"},
      {"no length", reply("HTTP/1.1 200 OK\r\n\r\n" + doc), "does not say its length"},
      {"chunked",
       reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
       "encoded"},
      {"length too large", reply("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"),
       "larger than 4096"},
      {"cut short", reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nFNRX"), "cut short"},
      {"more than its length", reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nFNRX32"),
       "more than"},
      {"not found", reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), "answered 404"},
      {"malformed document", reply("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello\n"),
       "did not send a game description"},
      {"oversized head", endless("HTTP/1.1 200 OK\r\nX-Junk: "), "too long a head"},
      {"endless headers", endless("HTTP/1.1 200 OK\r\n" + std::string(9000, 'X')),
       "too long a head"},
      {"endless body", endless("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n"), "more than"},
      {"slow data",
       slow("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'x')), "in time"},
      {"silent",
       [](int, const std::atomic<bool>& stop) {
         while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
       },
       "in time"},
  };
  ExchangeClientLimits limits;
  limits.document_ms = 1000;
  for (const auto& c : cases) {
    FakePeer peer(c.answer, 1);
    const auto t0 = std::chrono::steady_clock::now();
    const HostGame game = AskHost("127.0.0.1", peer.Port(), limits);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(game.outcome, HostGame::Outcome::kRefused) << c.what;
    EXPECT_NE(game.reason.find(c.reason_part), std::string::npos) << c.what << ": " << game.reason;
  }
}

TEST(Exchange, AMapThatIsNotWhatTheDescriptionSaysIsRefused) {
  const std::string map = test::SmallMap(2, 'n');
  GameDescription d;
  d.map_name = "HOSTMAP.MAP";
  d.map = {map.size(), Sha256Hex(map)};
  const std::string length = "Content-Length: " + std::to_string(map.size()) + "\r\n\r\n";
  std::string other = map;
  other[30] ^= 1;
  const struct {
    const char* what;
    std::string answer;
    const char* reason_part;
  } cases[] = {
      {"other bytes", "HTTP/1.1 200 OK\r\n" + length + other, "does not match its SHA-256"},
      {"shorter", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + map.substr(0, 10),
       "not the size"},
      {"longer", "HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n" + map, "larger than"},
  };
  for (const auto& c : cases) {
    FakePeer peer([&c](int fd, const std::atomic<bool>&) { FakePeer::SendAll(fd, c.answer); }, 1);
    const Result<std::string> map = FetchHostMap("127.0.0.1", peer.Port(), d);
    EXPECT_FALSE(map.Ok()) << c.what;
    EXPECT_NE(map.Error().find(c.reason_part), std::string::npos) << c.what << ": " << map.Error();
    EXPECT_EQ(map.Value(), "") << c.what;
  }
}

}  // namespace
}  // namespace fnrx
