// SPDX-License-Identifier: GPL-3.0-or-later
// TCP for talking with strangers: listening, accepting and connecting without blocking, and
// every wait bounded by a deadline on the monotonic clock. Nothing here waits without one, so
// a peer that says nothing, or reads nothing, can hold a caller only as long as it allows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "os/Task.h"
#include "os/UniqueFd.h"

namespace fnrx {

// Milliseconds on a clock that never jumps (for deadlines).
long long MonotonicMs();

// One TCP socket (listening or connected), non-blocking, closed with its owner.
class TcpSocket {
 public:
  TcpSocket() = default;
  TcpSocket(TcpSocket&& other) noexcept = default;
  TcpSocket& operator=(TcpSocket&& other) noexcept = default;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  bool IsOpen() const { return fd_.IsOpen(); }
  void Close() { fd_.Reset(); }
  // Closes with a reset: what the peer left unread is dropped at once instead of lingering in
  // the system's buffers.
  void Reset();

  // Listening ------------------------------------------------------------------------------
  enum class ListenStep { kListening, kBadAddress, kNoSocket, kNotBound };
  // Listens on address (an IPv4 literal; "0.0.0.0" for every address) at port (0: one the
  // system picks) into *out. *error is the errno of a failed step.
  static ListenStep Listen(const std::string& address, unsigned port, int backlog, TcpSocket* out,
                           int* error);
  // The local port of a listening socket.
  unsigned LocalPort() const;
  // A waiting connection, non-blocking; a closed socket when none is waiting. With peer, the
  // peer's address (without its port) goes there as bytes, one string per host.
  TcpSocket Accept(std::string* peer = nullptr);

  // Connecting -----------------------------------------------------------------------------
  enum class ConnectStep { kConnected, kUnresolved, kFailed };
  // Connects to address (a host name or an IP literal; IPv4 preferred) at port within
  // connect_ms. On kFailed *error tells why ("no answer to connect" or the system's words;
  // "cancelled" once cancel is set, which the wait looks at every kCancelPollMs).
  static ConnectStep Connect(const std::string& address, unsigned port, int connect_ms,
                             TcpSocket* out, std::string* error,
                             const CancelToken* cancel = nullptr);

  // Waiting, reading, writing ----------------------------------------------------------------
  // Waits until the socket can be read (or written) or until deadline (MonotonicMs); false
  // when the time ran out, the wait failed or cancel was set (looked at every kCancelPollMs).
  bool WaitReadable(long long deadline, const CancelToken* cancel = nullptr) const;
  bool WaitWritable(long long deadline, const CancelToken* cancel = nullptr) const;
  // Reads or writes what the socket takes now: the count (0 from Receive: the peer closed), or
  // -1 with *again true when it would block (or was interrupted), else false and *error set.
  long Receive(char* buf, std::size_t size, bool* again, int* error);
  long Send(const char* data, std::size_t size, bool* again, int* error);
  // Takes nothing more from the peer.
  void ShutdownReading();

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  friend class SocketWaiter;
  UniqueFd fd_;
};

// Waits on several sockets at once, and can be woken from another thread.
class SocketWaiter {
 public:
  SocketWaiter() = default;
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // Makes the wake-up channel; false with *error (errno) set when it cannot be made.
  bool Open(int* error);
  void Close();
  // Wakes the thread in Wait (now, or at its next Wait). Safe from any thread.
  void WakeUp();

  struct Item {
    const TcpSocket* socket = nullptr;
    bool want_write = false;  // else: want to read (or to accept)
    bool ready = false;       // set by Wait: something happened on it (an error too)
    bool readable = false;    // set by Wait: there is something to read (or to accept)
  };
  enum class Outcome { kReady, kTimedOut, kWoken, kFailed };
  // Waits up to timeout_ms for any item, or for WakeUp.
  Outcome Wait(std::vector<Item>& items, int timeout_ms);

 private:
  int wake_fds_[2] = {-1, -1};
};

}  // namespace fnrx
