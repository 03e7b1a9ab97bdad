// SPDX-License-Identifier: GPL-3.0-or-later
// The hosting launcher's side of the map exchange: a small HTTP server on TCP that answers the
// two requests of GameExchange.h from what it was given at its start (the description and the
// map's bytes, held in memory), and nothing else. Every peer is a stranger: requests are read
// up to a small size within a deadline from the connection on (however slowly they trickle
// in), at most a few connections of one address and a few dozen in all are kept (more are
// closed at once), every answer is written within a deadline, and each connection ends after
// one answer. When all places are taken, an address that holds none yet still gets one: the
// oldest unfinished request of the address holding the most gives way, so that one peer with
// many idle connections never keeps the others out. One thread of its own; Stop (or
// destruction) ends it and every connection at once.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "netplay/GameExchange.h"
#include "os/Outcome.h"
#include "os/TcpStream.h"

namespace fnrx {

struct ExchangeServerLimits {
  std::size_t max_request_bytes = 2048;  // request line and headers together
  int max_connections = 32;              // in all
  int max_per_address = 3;               // from one peer address at once
  int request_ms = 3000;                 // to receive a whole request, from the connection on
  int response_ms = 30000;               // to send a whole answer
};

class ExchangeServer {
 public:
  ExchangeServer() = default;
  ~ExchangeServer();
  ExchangeServer(const ExchangeServer&) = delete;
  ExchangeServer& operator=(const ExchangeServer&) = delete;

  // Listens on address (an IPv4 literal; "0.0.0.0" for every address, as DOSBox's tunnel does)
  // at port and serves description and map_bytes (ignored when no map is described); a running
  // server is stopped first.
  // Failed with why it does not listen (say, the port is taken).
  Outcome Start(const std::string& address, unsigned port, const GameDescription& description,
                std::string map_bytes, ExchangeServerLimits limits = ExchangeServerLimits());
  // Ends the server and every connection; returns once its thread has ended.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // The port it listens on (the one chosen by the system when started with port 0).
  unsigned Port() const { return port_; }

 private:
  void Serve();

  TcpSocket listener_;
  SocketWaiter waiter_;
  unsigned port_ = 0;
  std::string document_;
  std::string map_bytes_;
  bool has_map_ = false;
  ExchangeServerLimits limits_;
  std::thread thread_;
};

}  // namespace fnrx
