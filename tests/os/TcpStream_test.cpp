// SPDX-License-Identifier: GPL-3.0-or-later
// TCP on 127.0.0.1: listening, connecting, bounded waits and a waiter woken from elsewhere.
#include "os/TcpStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace fnrx {
namespace {

// Generous: on a busy machine an event on loopback still comes far sooner.
constexpr long long kPatienceMs = 20000;

struct Pair {
  TcpSocket listener, client, server;
};

// A listener on 127.0.0.1, a client connected to it and the connection it accepted.
void Connected(Pair* p) {
  int err = 0;
  ASSERT_EQ(TcpSocket::Listen("127.0.0.1", 0, 4, &p->listener, &err),
            TcpSocket::ListenStep::kListening)
      << err;
  ASSERT_NE(p->listener.LocalPort(), 0u);
  std::string why;
  ASSERT_EQ(TcpSocket::Connect("127.0.0.1", p->listener.LocalPort(), 5000, &p->client, &why),
            TcpSocket::ConnectStep::kConnected)
      << why;
  ASSERT_TRUE(p->listener.WaitReadable(MonotonicMs() + kPatienceMs));
  p->server = p->listener.Accept();
  ASSERT_TRUE(p->server.IsOpen());
}

// Everything the socket delivers until the peer closes (bounded by kPatienceMs).
std::string ReceiveAll(TcpSocket& s) {
  std::string got;
  const long long deadline = MonotonicMs() + kPatienceMs;
  char buf[4096];
  while (s.WaitReadable(deadline)) {
    bool again = false;
    int err = 0;
    const long n = s.Receive(buf, sizeof buf, &again, &err);
    if (n == 0) return got;
    if (n < 0 && !again) return got + "<error>";
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  return got + "<timeout>";
}

TEST(TcpStream, BytesGoBothWaysAndAClosedPeerReadsAsTheEnd) {
  Pair p;
  Connected(&p);
  bool again = false;
  int err = 0;
  ASSERT_EQ(p.client.Send("hello", 5, &again, &err), 5);
  ASSERT_EQ(p.server.Send("back", 4, &again, &err), 4);
  std::string got;
  char buf[16];
  while (got.size() < 4 && p.client.WaitReadable(MonotonicMs() + kPatienceMs)) {
    const long n = p.client.Receive(buf, sizeof buf, &again, &err);
    ASSERT_TRUE(n > 0 || again) << err;
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "back");
  p.client.Close();
  EXPECT_EQ(ReceiveAll(p.server), "hello");
  // Nothing waiting on the listener: Accept hands back a closed socket at once.
  EXPECT_FALSE(p.listener.Accept().IsOpen());
}

TEST(TcpStream, ListenAndConnectSayWhyNot) {
  Pair p;
  Connected(&p);
  const unsigned taken = p.listener.LocalPort();
  const struct {
    const char* address;
    unsigned port;
    TcpSocket::ListenStep step;
  } listens[] = {
      {"localhost", 0, TcpSocket::ListenStep::kBadAddress},  // a name, not a literal
      {"127.0.0.1", 65536, TcpSocket::ListenStep::kBadAddress},
      {"127.0.0.1", taken, TcpSocket::ListenStep::kNotBound},
  };
  for (const auto& c : listens) {
    TcpSocket s;
    int err = 0;
    EXPECT_EQ(TcpSocket::Listen(c.address, c.port, 4, &s, &err), c.step) << c.address << c.port;
    EXPECT_FALSE(s.IsOpen());
  }
  int err = 0;
  TcpSocket s;
  EXPECT_EQ(TcpSocket::Listen("127.0.0.1", taken, 4, &s, &err), TcpSocket::ListenStep::kNotBound);
  EXPECT_EQ(err, EADDRINUSE);

  // A port nothing listens on any more: refused, with the system's words.
  unsigned freed;
  {
    TcpSocket gone;
    ASSERT_EQ(TcpSocket::Listen("127.0.0.1", 0, 4, &gone, &err), TcpSocket::ListenStep::kListening);
    freed = gone.LocalPort();
  }
  std::string why;
  EXPECT_EQ(TcpSocket::Connect("127.0.0.1", freed, 5000, &s, &why),
            TcpSocket::ConnectStep::kFailed);
  EXPECT_NE(why, "");
  EXPECT_FALSE(s.IsOpen());
  for (unsigned port : {0u, 65536u})
    EXPECT_EQ(TcpSocket::Connect("127.0.0.1", port, 5000, &s, &why),
              TcpSocket::ConnectStep::kUnresolved)
        << port;
}

TEST(TcpStream, WaitsEndAtTheirDeadlineWhenThePeerIsSilent) {
  Pair p;
  Connected(&p);
  // Nothing is sent: the wait gives up at its deadline instead of waiting on.
  EXPECT_FALSE(p.server.WaitReadable(MonotonicMs() + 50));
  EXPECT_FALSE(p.server.WaitReadable(MonotonicMs() - 1));
  bool again = false;
  int err = 0;
  char c;
  EXPECT_EQ(p.server.Receive(&c, 1, &again, &err), -1);
  EXPECT_TRUE(again);
}

TEST(TcpStream, ACancelledWaitEndsLongBeforeItsDeadline) {
  Pair p;
  Connected(&p);
  CancelToken cancel;
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Cancel();
  });
  // An hour's deadline: only the cancel can end these waits within the test's time.
  EXPECT_FALSE(p.server.WaitReadable(MonotonicMs() + 3600000, &cancel));
  canceller.join();
  // Once cancelled, every later wait ends at once, even one whose socket is ready.
  bool again = false;
  int err = 0;
  ASSERT_EQ(p.client.Send("x", 1, &again, &err), 1);
  EXPECT_FALSE(p.server.WaitReadable(MonotonicMs() + 3600000, &cancel));
  EXPECT_TRUE(p.server.WaitReadable(MonotonicMs() + kPatienceMs));
}

TEST(TcpStream, WritingToAPeerThatWentAwayIsAnErrorNotASignal) {
  Pair p;
  Connected(&p);
  p.client.Reset();
  const std::string chunk(65536, 'x');
  bool again = false;
  int err = 0;
  long n = 0;
  const long long deadline = MonotonicMs() + kPatienceMs;
  // The first writes may still be taken; once the reset arrives, a write fails.
  while (MonotonicMs() < deadline) {
    n = p.server.Send(chunk.data(), chunk.size(), &again, &err);
    if (n < 0 && !again) break;
    if (n < 0) p.server.WaitWritable(deadline);
  }
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(again);
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
}

TEST(TcpStream, AWaiterTellsWhichSocketIsReadyAndWakesFromAnotherThread) {
  Pair p;
  Connected(&p);
  SocketWaiter waiter;
  int err = 0;
  ASSERT_TRUE(waiter.Open(&err)) << err;
  bool again = false;
  ASSERT_EQ(p.client.Send("x", 1, &again, &err), 1);
  std::vector<SocketWaiter::Item> items = {{&p.listener, false}, {&p.server, false}};
  ASSERT_EQ(waiter.Wait(items, static_cast<int>(kPatienceMs)), SocketWaiter::Outcome::kReady);
  EXPECT_FALSE(items[0].ready);
  EXPECT_TRUE(items[1].ready);
  EXPECT_TRUE(items[1].readable);

  // A wake-up before the wait is not lost, and one from another thread ends a long wait.
  std::vector<SocketWaiter::Item> none = {{&p.listener, false}};
  waiter.WakeUp();
  EXPECT_EQ(waiter.Wait(none, static_cast<int>(kPatienceMs)), SocketWaiter::Outcome::kWoken);
  SocketWaiter second;
  ASSERT_TRUE(second.Open(&err));
  std::thread waker([&second] { second.WakeUp(); });
  EXPECT_EQ(second.Wait(none, 600000), SocketWaiter::Outcome::kWoken);
  waker.join();
}

}  // namespace
}  // namespace fnrx
