// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the map-exchange tests: a scripted stranger on 127.0.0.1
// that answers every connection the way a test tells it to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "Loopback.h"

namespace fnrx::test {

// A stranger listening on 127.0.0.1 (a port the system picks). For each connection (at most
// max_connections, one at a time) it reads what arrives until a blank line or 64 KiB, then
// calls answer with the connection's socket and a flag that turns true when the stranger is to
// stop; the connection is closed after answer returns.
class FakePeer {
 public:
  using Answer = std::function<void(int fd, const std::atomic<bool>& stop)>;
  explicit FakePeer(Answer answer, int max_connections = 8) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_, 8);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this, max_connections] {
      for (int n = 0; n < max_connections && !stop_; ++n) {
        pollfd p = {fd_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 50) == 0) {
        }
        if (stop_) break;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) break;
        std::string got;
        char buf[4096];
        while (got.find("\r\n\r\n") == std::string::npos && got.size() < 65536) {
          pollfd q = {c, POLLIN, 0};
          if (::poll(&q, 1, 2000) <= 0) break;
          const ssize_t r = ::recv(c, buf, sizeof buf, 0);
          if (r <= 0) break;
          got.append(buf, static_cast<std::size_t>(r));
        }
        requests_ += got;
        answer_(c, stop_);
        ::close(c);
      }
    });
  }
  ~FakePeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  unsigned Port() const { return port_; }
  // Sends all of bytes unless the peer goes away; false then.
  static bool SendAll(int fd, const std::string& bytes) { return test::SendAll(fd, bytes); }

 private:
  Answer answer_;
  int fd_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::string requests_;
  std::thread thread_;
};

}  // namespace fnrx::test
