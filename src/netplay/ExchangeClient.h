// SPDX-License-Identifier: GPL-3.0-or-later
// The joining launcher's side of the map exchange: bounded HTTP GETs to the host's launcher.
// A host is a stranger: the connection must be made within a short time, the whole answer must
// arrive within a deadline, and nothing beyond a size limit is kept.
#pragma once

#include <cstdint>
#include <string>

#include "netplay/GameExchange.h"
#include "os/Outcome.h"
#include "os/Task.h"

namespace fnrx {

struct ExchangeClientLimits {
  int connect_ms = 1500;
  int document_ms = 4000;             // the whole description, from the connection on
  int map_ms = 30000;                 // the whole map, from the connection on
  std::size_t max_head_bytes = 8192;  // status line and headers of an answer
};

struct HttpAnswer {
  enum class Outcome {
    kNoServer,  // nothing takes TCP connections there (refused, or no answer to connect)
    kFailed,    // connected, but no usable answer (see error)
    kAnswered,  // status and body below
  } outcome = Outcome::kNoServer;
  int status = 0;
  std::string body;
  std::string error;
};

// GETs path from address:port (a host name or an IP literal), with the answer's body bounded by
// max_body bytes and the whole exchange by total_ms. Never waits longer than about connect_ms +
// total_ms, nor longer than about kCancelPollMs once cancel is set (kFailed then).
HttpAnswer BoundedGet(const std::string& address, unsigned port, const std::string& path,
                      std::size_t max_body, int total_ms, const ExchangeClientLimits& limits,
                      const CancelToken* cancel = nullptr);

// The host's game as its launcher describes it.
struct HostGame {
  enum class Outcome {
    kNoLauncher,  // nothing on TCP there: a plain DOSBox tunnel, say
    kRefused,     // a launcher (or something) answered, but not usably: see reason
    kDescribed,
  } outcome = Outcome::kNoLauncher;
  GameDescription description;
  std::string reason;
};

// Ends early (kRefused) once cancel is set.
HostGame AskHost(const std::string& address, unsigned port,
                 const ExchangeClientLimits& limits = ExchangeClientLimits(),
                 const CancelToken* cancel = nullptr);

// Fetches the host's map and checks it against what its description says (size, SHA-256); ends
// early once cancel is set.
// The map's bytes; failed with why the map was refused.
Result<std::string> FetchHostMap(const std::string& address, unsigned port,
                                 const GameDescription& host,
                                 const ExchangeClientLimits& limits = ExchangeClientLimits(),
                                 const CancelToken* cancel = nullptr);

}  // namespace fnrx
