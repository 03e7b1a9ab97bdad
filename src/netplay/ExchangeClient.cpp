// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/ExchangeClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace fnrx {

namespace {

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Socket {
 public:
  Socket() = default;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd = -1;
};

// Waits for events on fd until deadline; false when the time ran out.
bool WaitFor(int fd, short events, long long deadline) {
  for (;;) {
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p = {fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

// The value of header name (lower case) in head, or "" (first one).
bool HeaderValue(const std::string& head, const std::string& name, std::string* value) {
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon && same; ++i)
        same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
      if (same) {
        std::size_t b = colon + 1;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        std::size_t e = line.size();
        while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
        *value = line.substr(b, e - b);
        return true;
      }
    }
    pos = end;
  }
  return false;
}

HttpAnswer Failed(const std::string& error) {
  HttpAnswer a;
  a.outcome = HttpAnswer::Outcome::kFailed;
  a.error = error;
  return a;
}

}  // namespace

HttpAnswer BoundedGet(const std::string& address, unsigned port, const std::string& path,
                      std::size_t max_body, int total_ms, const ExchangeClientLimits& limits) {
  HttpAnswer none;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (port == 0 || port > 65535 ||
      ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    none.error = "cannot resolve " + address;
    return none;
  }
  // IPv4 first, as the game's tunnel is IPv4.
  const addrinfo* pick = found;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next)
    if (ai->ai_family == AF_INET) {
      pick = ai;
      break;
    }
  Socket s;
  s.fd = ::socket(pick->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.fd < 0) {
    ::freeaddrinfo(found);
    none.error = std::strerror(errno);
    return none;
  }
  const int rc = ::connect(s.fd, pick->ai_addr, pick->ai_addrlen);
  ::freeaddrinfo(found);
  if (rc != 0) {
    if (errno != EINPROGRESS) {
      none.error = std::strerror(errno);
      return none;
    }
    if (!WaitFor(s.fd, POLLOUT, NowMs() + limits.connect_ms)) {
      none.error = "no answer to connect";
      return none;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      none.error = std::strerror(err);
      return none;
    }
  }
  const long long deadline = NowMs() + total_ms;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + address +
                              "\r\nUser-Agent: fnrx32\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (!WaitFor(s.fd, POLLOUT, deadline))
      return Failed("the host's launcher did not take the request in time");
    const ssize_t n = ::send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return Failed(std::string("the connection to the host's launcher broke: ") +
                    std::strerror(errno));
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  std::string data;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  HttpAnswer answer;
  char buf[65536];
  for (;;) {
    if (!WaitFor(s.fd, POLLIN, deadline))
      return Failed("the host's launcher did not answer in time");
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return Failed(std::string("the connection to the host's launcher broke: ") +
                    std::strerror(errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end == std::string::npos) {
        if (data.size() > limits.max_head_bytes)
          return Failed("the host's answer has too long a head");
        continue;
      }
      if (head_end + 4 > limits.max_head_bytes)
        return Failed("the host's answer has too long a head");
      const std::string head = data.substr(0, head_end + 2);
      // "HTTP/1.x NNN reason"
      if (head.compare(0, 7, "HTTP/1.") != 0 || head.size() < 12 || head[8] != ' ' ||
          !std::isdigit(static_cast<unsigned char>(head[9])) ||
          !std::isdigit(static_cast<unsigned char>(head[10])) ||
          !std::isdigit(static_cast<unsigned char>(head[11])))
        return Failed("the host's answer is not HTTP");
      answer.status = std::stoi(head.substr(9, 3));
      std::string value;
      if (HeaderValue(head, "transfer-encoding", &value) ||
          (HeaderValue(head, "content-encoding", &value) && value != "identity"))
        return Failed("the host's answer is encoded in a way this launcher does not read");
      if (!HeaderValue(head, "content-length", &value) || value.empty() || value.size() > 12 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return Failed("the host's answer does not say its length");
      const unsigned long long length = std::stoull(value);
      if (length > max_body)
        return Failed("the host's answer is larger than " + std::to_string(max_body) + " bytes");
      body_length = static_cast<std::size_t>(length);
      data.erase(0, head_end + 4);
      data.reserve(body_length);
    }
    if (data.size() > body_length) return Failed("the host sent more than its answer's length");
    if (data.size() == body_length) break;
  }
  if (head_end == std::string::npos)
    return Failed("the host's launcher closed the connection without an answer");
  if (data.size() != body_length) return Failed("the host's answer was cut short");
  answer.outcome = HttpAnswer::Outcome::kAnswered;
  answer.body = std::move(data);
  return answer;
}

HostGame AskHost(const std::string& address, unsigned port, const ExchangeClientLimits& limits) {
  HostGame game;
  const HttpAnswer a = BoundedGet(address, port, kExchangeGamePath, kMaxDescriptionBytes,
                                  limits.document_ms, limits);
  if (a.outcome == HttpAnswer::Outcome::kNoServer) return game;
  game.outcome = HostGame::Outcome::kRefused;
  if (a.outcome == HttpAnswer::Outcome::kFailed) {
    game.reason = a.error;
    return game;
  }
  if (a.status != 200) {
    game.reason =
        "the host's launcher answered " + std::to_string(a.status) + " instead of its game";
    return game;
  }
  game.reason = ParseDescription(a.body, &game.description);
  if (game.reason.empty()) game.outcome = HostGame::Outcome::kDescribed;
  return game;
}

std::string FetchHostMap(const std::string& address, unsigned port, const GameDescription& host,
                         std::string* bytes, const ExchangeClientLimits& limits) {
  if (host.map_name.empty()) return "the host plays no user map";
  HttpAnswer a = BoundedGet(address, port, kExchangeMapPath,
                            static_cast<std::size_t>(host.map.size), limits.map_ms, limits);
  if (a.outcome == HttpAnswer::Outcome::kNoServer)
    return "the host's launcher no longer answers (" + a.error + ")";
  if (a.outcome == HttpAnswer::Outcome::kFailed) return a.error;
  if (a.status != 200)
    return "the host's launcher answered " + std::to_string(a.status) + " instead of its map";
  if (a.body.size() != host.map.size) return "the host's map is not the size its description says";
  if (Sha256Hex(a.body) != host.map.sha256)
    return "the host's map does not match its SHA-256 digest";
  *bytes = std::move(a.body);
  return std::string();
}

}  // namespace fnrx
