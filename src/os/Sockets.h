// SPDX-License-Identifier: GPL-3.0-or-later
// Sockets: looking a host up, reading address literals, whether a port can be opened, and one
// question-and-answer exchange with a datagram server. The exchange uses only async-signal-safe
// calls and no heap, so that it can run in a forked process of a launcher that has other threads.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <vector>

#include "os/Task.h"

namespace fnrx {

// Puts host (an IPv4 or IPv6 literal; no name is looked up here, so this never waits for a name
// server) and port for datagrams into *addr and *addr_len. False for anything but a literal, or
// when it does not fit.
bool ResolveDatagramAddress(const std::string& host, unsigned port, sockaddr_storage* addr,
                            socklen_t* addr_len);

// Sends question to addr every resend_ms until a datagram from there satisfies is_answer
// (true) or timeout_ms have passed (false). A refusal (nothing listens yet) waits for the next
// sending. Async-signal-safe, no heap. Once cancel is set (looked at every kCancelPollMs) it
// ends with false.
bool ExchangeDatagram(const sockaddr_storage& addr, socklen_t addr_len,
                      const unsigned char* question, std::size_t size, int timeout_ms,
                      int resend_ms, bool (*is_answer)(const unsigned char* packet, long size),
                      const CancelToken* cancel = nullptr);

// What a lookup of a host name found.
struct HostAddresses {
  int error = 0;                  // 0, or the resolver's EAI_* code
  std::vector<std::string> ipv4;  // IPv4 addresses in dotted decimal, in the resolver's order
  bool other_families = false;    // it has addresses of another family (IPv6) too
};

// The system's lookup of host (getaddrinfo). It may take as long as the name servers do, but
// it is made in a child process of its own, so that the caller can stop waiting: once cancel
// is set (looked at every kCancelPollMs) the child is killed and reaped, and the lookup ends
// with EAI_CANCELED.
HostAddresses LookUpHost(const std::string& host, const CancelToken& cancel);
// True when error (of HostAddresses) says the name does not exist or has no address.
bool IsNoSuchHostError(int error);
// The resolver's own words for error.
std::string HostLookupErrorText(int error);

// True when text is an IPv4 address in dotted decimal.
bool IsIpv4Literal(const std::string& text);
// True when text is an IPv6 address; *mapped_ipv4 is then the IPv4 address it carries written
// the IPv6 way (::ffff:a.b.c.d), or "".
bool IsIpv6Literal(const std::string& text, std::string* mapped_ipv4);

// Whether a port can be opened on every address of this computer, as a server would open it
// (udp: a datagram port, else a stream port taking reused addresses).
enum class PortOpen { kFree, kInUse, kPrivileged, kOther, kUnknown };
struct PortState {
  PortOpen open = PortOpen::kUnknown;
  std::string error;  // the system's words when it could not be opened
};
PortState TryOpenPort(unsigned port, bool udp);

}  // namespace fnrx
