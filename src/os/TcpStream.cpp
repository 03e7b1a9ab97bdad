// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/TcpStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace fnrx {

namespace {

// Waits for events on fd until deadline; false when the time ran out or cancel was set (looked
// at every kCancelPollMs).
bool WaitFor(int fd, short events, long long deadline, const CancelToken* cancel) {
  for (;;) {
    if (IsCancelled(cancel)) return false;
    long long left = deadline - MonotonicMs();
    if (left <= 0) return false;
    if (cancel && left > kCancelPollMs) left = kCancelPollMs;
    pollfd p = {fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

}  // namespace

long long MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TcpSocket::Reset() {
  if (!fd_.IsOpen()) return;
  const linger reset = {1, 0};
  ::setsockopt(fd_.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  Close();
}

TcpSocket::ListenStep TcpSocket::Listen(const std::string& address, unsigned port, int backlog,
                                        TcpSocket* out, int* error) {
  *error = 0;
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (port > 65535 || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    return ListenStep::kBadAddress;
  TcpSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.IsOpen()) {
    *error = errno;
    return ListenStep::kNoSocket;
  }
  const int one = 1;
  ::setsockopt(s.fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s.fd_.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(s.fd_.Get(), backlog) != 0) {
    *error = errno;
    return ListenStep::kNotBound;
  }
  *out = std::move(s);
  return ListenStep::kListening;
}

unsigned TcpSocket::LocalPort() const {
  sockaddr_storage sa = {};
  socklen_t len = sizeof sa;
  if (!fd_.IsOpen() || ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return 0;
  if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
  if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(sa).sin6_port);
  return 0;
}

TcpSocket TcpSocket::Accept(std::string* peer) {
  if (!fd_.IsOpen()) return TcpSocket();
  sockaddr_storage sa = {};
  socklen_t len = sizeof sa;
  TcpSocket s(
      ::accept4(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (peer) {
    peer->clear();
    if (s.IsOpen() && sa.ss_family == AF_INET) {
      const in_addr& a = reinterpret_cast<const sockaddr_in&>(sa).sin_addr;
      peer->assign(reinterpret_cast<const char*>(&a), sizeof a);
    } else if (s.IsOpen() && sa.ss_family == AF_INET6) {
      const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr;
      peer->assign(reinterpret_cast<const char*>(&a), sizeof a);
    }
  }
  return s;
}

TcpSocket::ConnectStep TcpSocket::Connect(const std::string& address, unsigned port, int connect_ms,
                                          TcpSocket* out, std::string* error,
                                          const CancelToken* cancel) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (port == 0 || port > 65535 ||
      ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    return ConnectStep::kUnresolved;
  // IPv4 first: the callers' peers listen on IPv4.
  const addrinfo* pick = found;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next)
    if (ai->ai_family == AF_INET) {
      pick = ai;
      break;
    }
  TcpSocket s(::socket(pick->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.IsOpen()) {
    *error = std::strerror(errno);
    ::freeaddrinfo(found);
    return ConnectStep::kFailed;
  }
  const int rc = ::connect(s.fd_.Get(), pick->ai_addr, pick->ai_addrlen);
  const int connect_error = errno;
  ::freeaddrinfo(found);
  if (rc != 0) {
    if (connect_error != EINPROGRESS) {
      *error = std::strerror(connect_error);
      return ConnectStep::kFailed;
    }
    if (!WaitFor(s.fd_.Get(), POLLOUT, MonotonicMs() + connect_ms, cancel)) {
      *error = IsCancelled(cancel) ? "cancelled" : "no answer to connect";
      return ConnectStep::kFailed;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd_.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      *error = std::strerror(err);
      return ConnectStep::kFailed;
    }
  }
  *out = std::move(s);
  return ConnectStep::kConnected;
}

bool TcpSocket::WaitReadable(long long deadline, const CancelToken* cancel) const {
  return WaitFor(fd_.Get(), POLLIN, deadline, cancel);
}

bool TcpSocket::WaitWritable(long long deadline, const CancelToken* cancel) const {
  return WaitFor(fd_.Get(), POLLOUT, deadline, cancel);
}

long TcpSocket::Receive(char* buf, std::size_t size, bool* again, int* error) {
  const ssize_t n = ::recv(fd_.Get(), buf, size, 0);
  *again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  *error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

long TcpSocket::Send(const char* data, std::size_t size, bool* again, int* error) {
  // A peer that went away is an error here, never a signal to the whole program.
  const ssize_t n = ::send(fd_.Get(), data, size, MSG_NOSIGNAL);
  *again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  *error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

void TcpSocket::ShutdownReading() {
  if (fd_.IsOpen()) ::shutdown(fd_.Get(), SHUT_RD);
}

SocketWaiter::~SocketWaiter() {
  Close();
}

bool SocketWaiter::Open(int* error) {
  Close();
  if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = errno;
    wake_fds_[0] = wake_fds_[1] = -1;
    return false;
  }
  return true;
}

void SocketWaiter::Close() {
  for (int& fd : wake_fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void SocketWaiter::WakeUp() {
  const char b = 1;
  while (wake_fds_[1] >= 0 && ::write(wake_fds_[1], &b, 1) < 0 && errno == EINTR) {
  }
}

SocketWaiter::Outcome SocketWaiter::Wait(std::vector<Item>& items, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(items.size() + 1);
  fds.push_back({wake_fds_[0], POLLIN, 0});
  for (Item& item : items) {
    item.ready = item.readable = false;
    fds.push_back(
        {item.socket->fd_.Get(), static_cast<short>(item.want_write ? POLLOUT : POLLIN), 0});
  }
  const int rc = ::poll(fds.data(), fds.size(), timeout_ms > 0 ? timeout_ms : 0);
  if (rc < 0 && errno != EINTR) return Outcome::kFailed;
  if (rc <= 0) return Outcome::kTimedOut;
  if (fds[0].revents) return Outcome::kWoken;
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].ready = fds[i + 1].revents != 0;
    items[i].readable = (fds[i + 1].revents & POLLIN) != 0;
  }
  return Outcome::kReady;
}

}  // namespace fnrx
