// SPDX-License-Identifier: GPL-3.0-or-later
// A check that DOSBox's IPX tunnel server answers at an address, before a DOSBox that is to join
// it starts. The tunnel runs over UDP: a client registers by sending a bare 30-byte IPX header
// whose destination is socket 2 at the null address, and the server answers with a header
// addressed to the client (its node address in the tunnel), again on socket 2.
//
// The address is a literal (a name is looked up beforehand, see NetworkCheck.h); the exchange
// itself (RunIpxProbe) uses only async-signal-safe calls and no heap, so that it can also run
// in a forked process of a launcher that has other threads.
#pragma once

#include <cstddef>
#include <string>

#include "os/Sockets.h"

namespace fnrx {

struct IpxProbe {
  sockaddr_storage addr = {};
  socklen_t addr_len = 0;
  int timeout_ms = 0;
  char message[320] = {};  // what a failed probe reports, NUL-terminated
  // A probe run by a task of this process ends early once this is set (none in a forked one).
  const CancelToken* cancel = nullptr;
};

// The probe's default bound: a host that has not answered by then is taken to be absent.
constexpr int kIpxProbeTimeoutMs = 4000;

// Puts address (an IPv4 or IPv6 literal; no name is looked up here) and port into probe, with
// failure_message as its report. False for anything but a literal or a port out of range.
bool PrepareIpxProbe(IpxProbe* probe, const std::string& address, unsigned port, int timeout_ms,
                     const std::string& failure_message);

// Registers with the tunnel server, sending again every half second, until it answers (true)
// or timeout_ms have passed (false). Async-signal-safe, no heap.
bool RunIpxProbe(const IpxProbe& probe);

}  // namespace fnrx
