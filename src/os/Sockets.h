// SPDX-License-Identifier: GPL-3.0-or-later
// Datagram sockets: resolving a host and port, and one question-and-answer exchange with a
// server. The exchange uses only async-signal-safe calls and no heap, so that it can run in a
// forked process of a launcher that has other threads.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>

namespace fnrx {

// Resolves host (a name or an IPv4/IPv6 literal; IPv4 preferred) and port for datagrams into
// *addr and *addr_len. False when it cannot be resolved or does not fit.
bool ResolveDatagramAddress(const std::string& host, unsigned port, sockaddr_storage* addr,
                            socklen_t* addr_len);

// Sends question to addr every resend_ms until a datagram from there satisfies is_answer
// (true) or timeout_ms have passed (false). A refusal (nothing listens yet) waits for the next
// sending. Async-signal-safe, no heap.
bool ExchangeDatagram(const sockaddr_storage& addr, socklen_t addr_len,
                      const unsigned char* question, std::size_t size, int timeout_ms,
                      int resend_ms, bool (*is_answer)(const unsigned char* packet, long size));

}  // namespace fnrx
