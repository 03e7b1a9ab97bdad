// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/ExchangeServer.h"

#include <cstring>
#include <map>
#include <vector>

namespace fnrx {

namespace {

struct Connection {
  TcpSocket socket;
  std::string peer;  // the peer's address, as bytes
  long long since = 0;
  std::string request;
  bool answering = false;
  std::string head;                   // status line and headers of the answer
  const std::string* body = nullptr;  // the answer's body (held by the server)
  std::size_t sent = 0;               // of head + body
  long long deadline = 0;
};

// Takes conn into conns within the limits: turned away (closed as it goes) when its address
// holds its share already; when every place is taken, an address not yet among them gets the
// place of the oldest unfinished request of the address that holds the most.
void Admit(Connection conn, const ExchangeServerLimits& limits, std::vector<Connection>* conns) {
  std::map<std::string, int> held;
  for (const Connection& c : *conns) ++held[c.peer];
  const int own = held.count(conn.peer) ? held[conn.peer] : 0;
  if (own >= limits.max_per_address) return;
  if (static_cast<int>(conns->size()) >= limits.max_connections) {
    if (own > 0) return;
    std::string busiest;
    int most = 0;
    for (const auto& [peer, count] : held)
      if (count > most) {
        most = count;
        busiest = peer;
      }
    std::size_t victim = conns->size();
    for (std::size_t i = 0; i < conns->size(); ++i) {
      const Connection& c = (*conns)[i];
      if (c.peer == busiest && !c.answering &&
          (victim == conns->size() || c.since < (*conns)[victim].since))
        victim = i;
    }
    if (most < 2 || victim == conns->size()) return;
    (*conns)[victim].socket.Reset();
    conns->erase(conns->begin() + static_cast<long>(victim));
  }
  conns->push_back(std::move(conn));
}

std::string Head(int status, const char* reason, const char* type, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
}

}  // namespace

ExchangeServer::~ExchangeServer() {
  Stop();
}

Outcome ExchangeServer::Start(const std::string& address, unsigned port,
                              const GameDescription& description, std::string map_bytes,
                              ExchangeServerLimits limits) {
  Stop();
  TcpSocket listener;
  int err = 0;
  switch (TcpSocket::Listen(address, port, 16, &listener, &err)) {
    case TcpSocket::ListenStep::kBadAddress:
      return Failure{"the map exchange cannot listen at " + address + ":" + std::to_string(port)};
    case TcpSocket::ListenStep::kNoSocket:
      return Failure{std::string("the map exchange cannot open a socket: ") + std::strerror(err)};
    case TcpSocket::ListenStep::kNotBound:
      return Failure{"the map exchange cannot listen on TCP port " + std::to_string(port) + ": " +
                     std::strerror(err)};
    case TcpSocket::ListenStep::kListening:
      break;
  }
  if (!waiter_.Open(&err))
    return Failure{std::string("the map exchange cannot start: ") + std::strerror(err)};
  port_ = listener.LocalPort();
  listener_ = std::move(listener);
  document_ = DescriptionDocument(description);
  has_map_ = !description.map_name.empty();
  map_bytes_ = has_map_ ? std::move(map_bytes) : std::string();
  limits_ = limits;
  thread_ = std::thread([this] { Serve(); });
  return Outcome();
}

void ExchangeServer::Stop() {
  if (thread_.joinable()) {
    waiter_.WakeUp();
    thread_.join();
  }
  listener_.Close();
  waiter_.Close();
}

void ExchangeServer::Serve() {
  static const std::string kNotFound = "not found\n";
  static const std::string kBadRequest = "bad request\n";
  static const std::string kNotAllowed = "method not allowed\n";
  std::vector<Connection> conns;
  std::vector<SocketWaiter::Item> items;
  for (;;) {
    const long long now = MonotonicMs();
    // Connections past their deadline are reset, so that what a slow reader left unread is
    // dropped at once rather than kept in the system's buffers.
    for (std::size_t i = 0; i < conns.size();) {
      if (now >= conns[i].deadline) {
        conns[i].socket.Reset();
        conns.erase(conns.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    items.clear();
    items.push_back({&listener_, false});
    long long next = now + 1000;
    for (const Connection& c : conns) {
      items.push_back({&c.socket, c.answering});
      if (c.deadline < next) next = c.deadline;
    }
    const SocketWaiter::Outcome outcome =
        waiter_.Wait(items, static_cast<int>(next - now > 0 ? next - now : 0));
    if (outcome == SocketWaiter::Outcome::kFailed || outcome == SocketWaiter::Outcome::kWoken)
      break;  // Stop, or a wait that cannot go on
    if (outcome == SocketWaiter::Outcome::kTimedOut) continue;
    // items[1 + i] belongs to conns[i]. Connections that ended are let go before new ones are
    // taken, so that their places are free for them.
    const std::size_t polled = items.size() - 1;
    std::vector<bool> done(conns.size(), false);
    for (std::size_t i = 0; i < polled; ++i) {
      Connection& c = conns[i];
      if (!items[1 + i].ready) continue;
      bool again = false;
      int error = 0;
      if (!c.answering) {
        char buf[1024];
        const long n = c.socket.Receive(buf, sizeof buf, &again, &error);
        if (n == 0 || (n < 0 && !again)) {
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
        c.deadline = MonotonicMs() + limits_.response_ms;
        c.socket.ShutdownReading();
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
          const long n = c.socket.Send(p, len, &again, &error);
          if (n < 0) {
            if (!again) done[i] = true;
            break;
          }
          c.sent += static_cast<std::size_t>(n);
        }
        if (c.sent == total) done[i] = true;
      }
    }
    for (std::size_t i = done.size(); i-- > 0;) {
      if (done[i]) conns.erase(conns.begin() + static_cast<long>(i));
    }
    if (items[0].readable) {
      for (;;) {
        Connection conn;
        conn.socket = listener_.Accept(&conn.peer);
        if (!conn.socket.IsOpen()) break;
        conn.since = MonotonicMs();
        conn.deadline = conn.since + limits_.request_ms;
        Admit(std::move(conn), limits_, &conns);
      }
    }
  }
  // The connections close as they go.
}

}  // namespace fnrx
