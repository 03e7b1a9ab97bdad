// SPDX-License-Identifier: GPL-3.0-or-later
// The IPX tunnel's probe (netplay/IpxTunnel.h) in the shape of a supervisor's prelude step
// (PreludeStep in os/ProcessSpawn.h), for the tests that run it in a forked supervisor.
#pragma once

#include <cstddef>

#include "netplay/IpxTunnel.h"

namespace fnrx::test {

// arg points at an IpxProbe; true when the server answered, else false with the probe's
// message copied into message (at most size - 1 bytes and a NUL). Async-signal-safe, no heap.
inline bool IpxProbeStep(const char* arg, char* message, std::size_t size) {
  const IpxProbe* probe = reinterpret_cast<const IpxProbe*>(arg);
  if (RunIpxProbe(*probe)) return true;
  std::size_t i = 0;
  for (; size > 0 && i + 1 < size && probe->message[i] != '\0'; ++i) message[i] = probe->message[i];
  if (size > 0) message[i] = '\0';
  return false;
}

}  // namespace fnrx::test
