// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fnrx {

namespace {

long NowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool ResolveDatagramAddress(const std::string& host, unsigned port, sockaddr_storage* addr,
                            socklen_t* addr_len) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // Literals only: a name is looked up beforehand, where a slow name server holds up no one.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
    return false;
  const addrinfo* pick = list;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  }
  const bool fits = pick->ai_addrlen <= sizeof *addr;
  if (fits) {
    std::memcpy(addr, pick->ai_addr, pick->ai_addrlen);
    *addr_len = pick->ai_addrlen;
  }
  ::freeaddrinfo(list);
  return fits;
}

bool ExchangeDatagram(const sockaddr_storage& addr, socklen_t addr_len,
                      const unsigned char* question, std::size_t size, int timeout_ms,
                      int resend_ms, bool (*is_answer)(const unsigned char* packet, long size),
                      const CancelToken* cancel) {
  if (addr_len == 0) return false;
  const int fd = ::socket(addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A connected socket takes answers from the server only, and a refusal (nothing listens)
  // comes back as an error instead of silence.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0) {
    ::close(fd);
    return false;
  }
  unsigned char answer[512];
  const long deadline = NowMs() + timeout_ms;
  bool answered = false;
  while (!answered && !IsCancelled(cancel)) {
    long now = NowMs();
    if (now >= deadline) break;
    ::send(fd, question, size, MSG_NOSIGNAL);
    const long resend = now + resend_ms < deadline ? now + resend_ms : deadline;
    while (!answered && (now = NowMs()) < resend && !IsCancelled(cancel)) {
      struct pollfd p = {fd, POLLIN, 0};
      long wait = resend - now;
      if (cancel && wait > kCancelPollMs) wait = kCancelPollMs;
      const int ready = ::poll(&p, 1, static_cast<int>(wait));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0 && cancel) continue;
      if (ready <= 0) break;
      const long n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
      if (n < 0) {
        // A refusal: nothing listens there yet. Wait for the next sending.
        if (errno == ECONNREFUSED) {
          for (long rest; (rest = resend - NowMs()) > 0 && !IsCancelled(cancel);)
            ::poll(nullptr, 0,
                   static_cast<int>(cancel && rest > kCancelPollMs ? kCancelPollMs : rest));
          break;
        }
        continue;
      }
      answered = is_answer(answer, n);
    }
  }
  ::close(fd);
  return answered;
}

namespace {

// getaddrinfo in this process.
HostAddresses LookUpHostHere(const std::string& host) {
  HostAddresses found;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  found.error = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (found.error != 0) return found;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found.ipv4.push_back(text);
    } else {
      found.other_families = true;
    }
  }
  ::freeaddrinfo(list);
  return found;
}

// What a lookup found, as the child writes it into its pipe: the error, whether other families
// were found and the count of IPv4 addresses as decimal numbers on a line, then one IPv4
// address a line.
std::string AddressesText(const HostAddresses& found) {
  std::string text = std::to_string(found.error) + " " + (found.other_families ? "1" : "0") + " " +
                     std::to_string(found.ipv4.size()) + "\n";
  for (const std::string& a : found.ipv4) text += a + "\n";
  return text;
}

// True once text holds all that AddressesText wrote, which goes to *found. (The end of the
// pipe is not waited for: a program started meanwhile by another thread may hold its writing
// end until that program's own start has gone through.)
bool ReadAddressesText(const std::string& text, HostAddresses* found) {
  std::size_t end = text.find('\n');
  if (end == std::string::npos) return false;
  int error = 0, other = 0;
  std::size_t count = 0;
  if (std::sscanf(text.substr(0, end).c_str(), "%d %d %zu", &error, &other, &count) != 3)
    return false;
  std::vector<std::string> ipv4;
  for (std::size_t start = end + 1;
       ipv4.size() < count && (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    ipv4.push_back(text.substr(start, end - start));
  if (ipv4.size() < count) return false;
  found->error = error;
  found->other_families = other != 0;
  found->ipv4 = std::move(ipv4);
  return true;
}

}  // namespace

HostAddresses LookUpHost(const std::string& host, const CancelToken& cancel) {
  HostAddresses found;
  found.error = EAI_SYSTEM;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return found;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return found;
  }
  if (child == 0) {
    // The child only looks up, writes and ends (no exit handlers of the parent's).
    ::close(fds[0]);
    const std::string text = AddressesText(LookUpHostHere(host));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  bool complete = false, broken = false;
  while (!complete && !broken && !cancel.Cancelled()) {
    pollfd p = {fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, kCancelPollMs);
    if (ready < 0 && errno != EINTR) broken = true;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = true;  // the child ended without its answer
    } else {
      text.append(buf, static_cast<std::size_t>(n));
      complete = ReadAddressesText(text, &found);
    }
  }
  ::close(fds[0]);
  // A child still looking up is ended; one that answered ends by itself. Reaped either way.
  if (!complete) ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!complete) found.error = broken ? EAI_SYSTEM : EAI_CANCELED;
  return found;
}

bool IsNoSuchHostError(int error) {
  return error == EAI_NONAME || error == EAI_NODATA;
}

std::string HostLookupErrorText(int error) {
  return ::gai_strerror(error);
}

bool IsIpv4Literal(const std::string& text) {
  in_addr bytes;
  return ::inet_pton(AF_INET, text.c_str(), &bytes) == 1;
}

bool IsIpv6Literal(const std::string& text, std::string* mapped_ipv4) {
  mapped_ipv4->clear();
  unsigned char bytes[16];
  if (::inet_pton(AF_INET6, text.c_str(), bytes) != 1) return false;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) {
    char ipv4[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, bytes + 12, ipv4, sizeof ipv4)) *mapped_ipv4 = ipv4;
  }
  return true;
}

PortState TryOpenPort(unsigned port, bool udp) {
  PortState state;
  const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return state;
  if (!udp) {
    // A stream server that reuses an address finds a port whose last connection is still
    // closing free; and so does this check.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in any = {};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(static_cast<uint16_t>(port));
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  const int err = errno;
  ::close(fd);
  if (bound == 0) {
    state.open = PortOpen::kFree;
  } else {
    state.open = err == EADDRINUSE ? PortOpen::kInUse
                 : err == EACCES   ? PortOpen::kPrivileged
                                   : PortOpen::kOther;
    state.error = std::strerror(err);
  }
  return state;
}

}  // namespace fnrx
