// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/ExchangeServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fnrx {

namespace {

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Connection {
  int fd = -1;
  std::string request;
  bool answering = false;
  std::string head;                   // status line and headers of the answer
  const std::string* body = nullptr;  // the answer's body (held by the server)
  std::size_t sent = 0;               // of head + body
  long long deadline = 0;
};

std::string Head(int status, const char* reason, const char* type, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
}

}  // namespace

ExchangeServer::~ExchangeServer() {
  Stop();
}

std::string ExchangeServer::Start(const std::string& address, unsigned port,
                                  const GameDescription& description, std::string map_bytes,
                                  ExchangeServerLimits limits) {
  Stop();
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (port > 65535 || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    return "the map exchange cannot listen at " + address + ":" + std::to_string(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("the map exchange cannot open a socket: ") + std::strerror(errno);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    return "the map exchange cannot listen on TCP port " + std::to_string(port) + ": " +
           std::strerror(err);
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return std::string("the map exchange cannot start: ") + std::strerror(errno);
  }
  listen_fd_ = fd;
  port_ = ntohs(sa.sin_port);
  document_ = DescriptionDocument(description);
  has_map_ = !description.map_name.empty();
  map_bytes_ = has_map_ ? std::move(map_bytes) : std::string();
  limits_ = limits;
  thread_ = std::thread([this] { Serve(); });
  return std::string();
}

void ExchangeServer::Stop() {
  if (thread_.joinable()) {
    const char b = 1;
    while (::write(wake_fds_[1], &b, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int* fd : {&listen_fd_, &wake_fds_[0], &wake_fds_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void ExchangeServer::Serve() {
  static const std::string kNotFound = "not found\n";
  static const std::string kBadRequest = "bad request\n";
  static const std::string kNotAllowed = "method not allowed\n";
  std::vector<Connection> conns;
  std::vector<pollfd> fds;
  for (;;) {
    const long long now = NowMs();
    // Connections past their deadline are reset, so that what a slow reader left unread is
    // dropped at once rather than kept in the system's buffers.
    for (std::size_t i = 0; i < conns.size();) {
      if (now >= conns[i].deadline) {
        const linger reset = {1, 0};
        ::setsockopt(conns[i].fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(conns[i].fd);
        conns.erase(conns.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    fds.clear();
    fds.push_back({wake_fds_[0], POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    long long next = now + 1000;
    for (const Connection& c : conns) {
      fds.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
      if (c.deadline < next) next = c.deadline;
    }
    const int rc =
        ::poll(fds.data(), fds.size(), static_cast<int>(next - now > 0 ? next - now : 0));
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    if (fds[0].revents) break;  // Stop
    if (fds[1].revents & POLLIN) {
      for (;;) {
        const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) break;
        if (static_cast<int>(conns.size()) >= limits_.max_connections) {
          ::close(c);  // too many at once: this one is turned away
          continue;
        }
        Connection conn;
        conn.fd = c;
        conn.deadline = NowMs() + limits_.request_ms;
        conns.push_back(std::move(conn));
      }
    }
    // fds[2 + i] belongs to conns[i] as they were before this round's accepts.
    const std::size_t polled = fds.size() - 2;
    std::vector<bool> done(conns.size(), false);
    for (std::size_t i = 0; i < polled; ++i) {
      Connection& c = conns[i];
      const short ev = fds[2 + i].revents;
      if (!ev) continue;
      if (!c.answering) {
        char buf[1024];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          done[i] = true;
          continue;
        }
        if (n < 0) continue;
        c.request.append(buf, static_cast<std::size_t>(n));
        const std::size_t end = c.request.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (c.request.size() > limits_.max_request_bytes) done[i] = true;  // too long a request
          continue;
        }
        if (end + 4 > limits_.max_request_bytes) {
          done[i] = true;
          continue;
        }
        // The request line alone decides: "GET PATH HTTP/1.x". Headers are not looked at, and
        // a body is not read.
        const std::string line = c.request.substr(0, c.request.find("\r\n"));
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        const bool well_formed = sp2 != std::string::npos &&
                                 line.find(' ', sp2 + 1) == std::string::npos &&
                                 line.compare(sp2 + 1, 7, "HTTP/1.") == 0 && line.size() == sp2 + 9;
        if (!well_formed) {
          c.head = Head(400, "Bad Request", "text/plain", kBadRequest.size());
          c.body = &kBadRequest;
        } else {
          const std::string method = line.substr(0, sp1);
          const std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
          const bool head_only = method == "HEAD";
          if (method != "GET" && !head_only) {
            c.head = Head(405, "Method Not Allowed", "text/plain", kNotAllowed.size());
            c.body = &kNotAllowed;
          } else if (path == kExchangeGamePath) {
            c.head = Head(200, "OK", "text/plain; charset=us-ascii", document_.size());
            c.body = &document_;
          } else if (path == kExchangeMapPath && has_map_) {
            c.head = Head(200, "OK", "application/octet-stream", map_bytes_.size());
            c.body = &map_bytes_;
          } else {
            c.head = Head(404, "Not Found", "text/plain", kNotFound.size());
            c.body = &kNotFound;
          }
          if (head_only) c.body = nullptr;
        }
        c.request.clear();
        c.request.shrink_to_fit();
        c.answering = true;
        c.deadline = NowMs() + limits_.response_ms;
        ::shutdown(c.fd, SHUT_RD);
      } else {
        const std::size_t total = c.head.size() + (c.body ? c.body->size() : 0);
        while (c.sent < total) {
          const char* p;
          std::size_t len;
          if (c.sent < c.head.size()) {
            p = c.head.data() + c.sent;
            len = c.head.size() - c.sent;
          } else {
            p = c.body->data() + (c.sent - c.head.size());
            len = total - c.sent;
          }
          const ssize_t n = ::send(c.fd, p, len, MSG_NOSIGNAL);
          if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) done[i] = true;
            break;
          }
          c.sent += static_cast<std::size_t>(n);
        }
        if (c.sent == total) done[i] = true;
      }
    }
    for (std::size_t i = done.size(); i-- > 0;) {
      if (!done[i]) continue;
      ::close(conns[i].fd);
      conns.erase(conns.begin() + static_cast<long>(i));
    }
  }
  for (Connection& c : conns) ::close(c.fd);
}

}  // namespace fnrx
