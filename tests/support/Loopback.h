// SPDX-License-Identifier: GPL-3.0-or-later
// Sockets of 127.0.0.1 for the network tests: bound, listening, or a port just freed again.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace fnrx::test {

// Sends all of bytes on the connected socket fd unless the peer goes away; false then.
inline bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A socket of the given type (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 on a port the system
// chose, which *port receives; -1 when none could be made.
inline int BindLoopback(int type, unsigned* port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A port of 127.0.0.1 that is free at this moment, for UDP or TCP.
inline unsigned FreePort(int type) {
  unsigned port = 0;
  const int fd = BindLoopback(type, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

// A TCP socket listening on 127.0.0.1 (a host that takes connections and says nothing until
// the test lets it), its port in *port; -1 when none could be made.
inline int ListenLoopback(unsigned* port) {
  const int fd = BindLoopback(SOCK_STREAM, port);
  if (fd >= 0 && ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace fnrx::test
