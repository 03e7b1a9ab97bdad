// SPDX-License-Identifier: GPL-3.0-or-later
// A datagram socket for short question-and-answer protocols with a device on the local network
// (the router): every wait has a deadline of the caller's own and can be cut short from another
// thread through a Waker. Also the IPv4 default gateway the system routes through.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "os/UniqueFd.h"

namespace fnrx {

using SteadyTime = std::chrono::steady_clock::time_point;

// Wakes a wait of another thread (one byte on an internal pipe); stays awake once woken.
class Waker {
 public:
  Waker();
  void Wake();
  bool Woken() const;
  int ReadFd() const { return read_.Get(); }

 private:
  UniqueFd read_;
  UniqueFd write_;
};

// Waits until one of fds (-1 entries are passed over) can be read: its index, or -1 when
// deadline came first.
int WaitForReadable(const std::vector<int>& fds, SteadyTime deadline);

// Sleeps until deadline or until waker wakes. True when the deadline came.
bool SleepUntil(SteadyTime deadline, const Waker* waker);

class UdpSocket {
 public:
  enum class Received { kDatagram, kTimeout, kWoken, kRefused, kError };

  // Opens an IPv4 socket on an ephemeral port, connected to ipv4:port (a literal). Returns ""
  // or why not. Only datagrams from that address and port reach it.
  std::string Open(const std::string& ipv4, unsigned port);
  bool Send(const std::string& bytes);
  // Waits for one datagram until deadline (or waker). A datagram longer than max_size is cut
  // to max_size + 1 bytes, so that the caller sees it was too long.
  Received Receive(std::string* bytes, std::size_t max_size, SteadyTime deadline,
                   const Waker* waker);
  // This machine's address on the way to the peer ("" when unknown).
  std::string LocalAddress() const;

 private:
  UniqueFd fd_;
};

// The IPv4 address of the default route's gateway ("" when there is none), from the kernel's
// routing table.
std::string DefaultGatewayIpv4();

// The address this machine uses towards ipv4 (no datagram is sent), "" when there is no route.
std::string LocalAddressTowards(const std::string& ipv4);

// True for addresses others on the internet cannot reach: RFC 1918 private ranges, the shared
// range of carrier-grade NAT (100.64.0.0/10), loopback, link-local, 0.0.0.0/8 and anything
// that is not an IPv4 literal.
bool IsPrivateOrSharedIpv4(const std::string& ipv4);

}  // namespace fnrx
