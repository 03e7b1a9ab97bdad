// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/UdpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fnrx {

namespace {

int MillisecondsUntil(SteadyTime deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  if (left <= 0) return 0;
  return left > 60000 ? 60000 : static_cast<int>(left);
}

bool Ipv4Of(const std::string& text, in_addr* addr) {
  return ::inet_pton(AF_INET, text.c_str(), addr) == 1;
}

std::string Ipv4Text(const in_addr& addr) {
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &addr, text, sizeof text)) return std::string();
  return text;
}

}  // namespace

Waker::Waker() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);
  }
}

void Waker::Wake() {
  if (!write_.IsOpen()) return;
  const char byte = 1;
  // A full pipe is awake already.
  [[maybe_unused]] const ssize_t n = ::write(write_.Get(), &byte, 1);
}

bool Waker::Woken() const {
  if (!read_.IsOpen()) return false;
  pollfd p{read_.Get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

int WaitForReadable(const std::vector<int>& fds, SteadyTime deadline) {
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
  for (;;) {
    const int ms = MillisecondsUntil(deadline);
    const int r = ::poll(p.data(), p.size(), ms);
    if (r < 0 && errno != EINTR) return -1;
    for (std::size_t i = 0; r > 0 && i < p.size(); ++i)
      if (p[i].revents != 0) return static_cast<int>(i);
    if (ms == 0 || std::chrono::steady_clock::now() >= deadline) return -1;
  }
}

bool SleepUntil(SteadyTime deadline, const Waker* waker) {
  for (;;) {
    const int ms = MillisecondsUntil(deadline);
    if (ms == 0) return true;
    pollfd p{waker ? waker->ReadFd() : -1, POLLIN, 0};
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return false;
    if (r < 0 && errno != EINTR) return std::chrono::steady_clock::now() >= deadline;
  }
}

std::string UdpSocket::Open(const std::string& ipv4, unsigned port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (!Ipv4Of(ipv4, &to.sin_addr) || port == 0 || port > 65535)
    return "not an IPv4 address and port: " + ipv4;
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.IsOpen()) return std::string("no socket: ") + std::strerror(errno);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
    return "no route to " + ipv4 + ": " + std::strerror(errno);
  fd_ = std::move(fd);
  return std::string();
}

bool UdpSocket::Send(const std::string& bytes) {
  if (!fd_.IsOpen()) return false;
  for (;;) {
    const ssize_t n = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    // A refusal of an earlier datagram is reported at the next call; the send itself may go.
    if (n < 0 && (errno == EINTR || errno == ECONNREFUSED)) continue;
    return false;
  }
}

UdpSocket::Received UdpSocket::Receive(std::string* bytes, std::size_t max_size,
                                       SteadyTime deadline, const Waker* waker) {
  if (!fd_.IsOpen()) return Received::kError;
  std::vector<char> buffer(max_size + 1);
  for (;;) {
    pollfd p[2] = {{fd_.Get(), POLLIN, 0}, {waker ? waker->ReadFd() : -1, POLLIN, 0}};
    const int r = ::poll(p, 2, MillisecondsUntil(deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Received::kError;
    }
    if (p[1].revents != 0) return Received::kWoken;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return Received::kTimeout;
      continue;
    }
    const ssize_t n = ::recv(fd_.Get(), buffer.data(), buffer.size(), 0);
    if (n >= 0) {
      bytes->assign(buffer.data(), static_cast<std::size_t>(n));
      return Received::kDatagram;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    if (errno == ECONNREFUSED) return Received::kRefused;
    return Received::kError;
  }
}

std::string UdpSocket::LocalAddress() const {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (!fd_.IsOpen() || ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      local.sin_family != AF_INET)
    return std::string();
  return Ipv4Text(local.sin_addr);
}

std::string DefaultGatewayIpv4() {
  // /proc files report no size: read as a stream, bounded.
  std::string table;
  std::FILE* f = std::fopen("/proc/net/route", "re");
  if (!f) return std::string();
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && table.size() < (1u << 20))
    table.append(chunk, n);
  std::fclose(f);
  std::size_t at = table.find('\n');  // the header line
  while (at != std::string::npos && at + 1 < table.size()) {
    const std::size_t end = table.find('\n', at + 1);
    const std::string line = table.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    at = end;
    char iface[64];
    unsigned dest = 0, gateway = 0, flags = 0;
    if (std::sscanf(line.c_str(), "%63s %x %x %x", iface, &dest, &gateway, &flags) != 4) continue;
    // RTF_UP and RTF_GATEWAY, destination 0.0.0.0. The table holds addresses in network order.
    if (dest != 0 || (flags & 0x3) != 0x3) continue;
    in_addr addr{};
    addr.s_addr = gateway;
    return Ipv4Text(addr);
  }
  return std::string();
}

std::string LocalAddressTowards(const std::string& ipv4) {
  UdpSocket socket;
  if (!socket.Open(ipv4, 9).empty()) return std::string();
  return socket.LocalAddress();
}

bool IsPrivateOrSharedIpv4(const std::string& ipv4) {
  in_addr addr{};
  if (!Ipv4Of(ipv4, &addr)) return true;
  const uint32_t a = ntohl(addr.s_addr);
  auto in = [a](uint32_t net, int bits) {
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (a & mask) == net;
  };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
         in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || a == 0xFFFFFFFF;
}

}  // namespace fnrx
