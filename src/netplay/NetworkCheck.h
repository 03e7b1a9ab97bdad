// SPDX-License-Identifier: GPL-3.0-or-later
// What a network game checks before its DOSBox starts. DOSBox 0.74 reaches IPv4 addresses only
// and takes a host name only as far as DOS's short command line carries it, so a join is given
// the host's IPv4 address, looked up beforehand: a name that no name server answers must not
// hold up the caller, so the lookup (and the question to the host's IPX tunnel) runs as a task
// of its own (os/Task.h), within a bound; a caller that stops waiting drops the check, which
// cancels it and waits the short while it takes to stop.
// A host's port is checked to be free, as DOSBox would only say in its own console that it is
// not.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/Sockets.h"
#include "os/Task.h"

namespace fnrx {

// How a join's host name is looked up: the system's lookup (LookUpHost), or another handed
// in (a test's held name server). It runs on the check's own thread and ends soon once cancel
// is set (what it answers then is dropped).
using HostResolver =
    std::function<HostAddresses(const std::string& host, const CancelToken& cancel)>;

// How long a lookup may take before the join is refused.
constexpr int kHostLookupTimeoutMs = 5000;

// A join's address as far as it can be judged without a lookup: an IPv4 literal is used as it
// is; anything with a colon is an IPv6 literal and refused; a name needs a lookup.
struct JoinAddress {
  std::string ipv4;     // the address DOSBox gets
  std::string refusal;  // why DOSBox could not reach the address ("" when it can)
  bool needs_lookup = false;
};
JoinAddress JudgeJoinAddress(const std::string& address);
// The same for a name after its lookup: its first IPv4 address, or why there is none.
JoinAddress JudgeLookedUp(const std::string& name, const HostAddresses& found);
// The refusal of a lookup that did not end within timeout_ms.
std::string LookupTimedOutMessage(const std::string& name, int timeout_ms);

// The check of a join at address and port: the lookup through resolve (an empty one is the
// system's lookup; at most lookup_ms), then, when ask_tunnel, the question whether the host's
// IPX tunnel answers there (at most probe_ms). Both run as a task of the check's own; the
// caller asks Done() and may drop the check at any time (the task is cancelled and waited for,
// its result dropped).
struct JoinCheckResult {
  std::string ipv4;     // the host's address, for DOSBox
  std::string failure;  // why the join cannot go ahead ("" when it can)
};
class JoinCheck {
 public:
  JoinCheck(const std::string& address, unsigned port, bool ask_tunnel, HostResolver resolve,
            int lookup_ms = kHostLookupTimeoutMs, int probe_ms = -1);
  ~JoinCheck();
  JoinCheck(const JoinCheck&) = delete;
  JoinCheck& operator=(const JoinCheck&) = delete;

  // True once the result is known: the check has ended, or its lookup's bound has passed.
  bool Done() const;
  // Waits until Done(), at most timeout_ms; returns Done().
  bool WaitFor(int timeout_ms) const;
  // The result, once Done().
  JoinCheckResult Result() const;
  // What it is doing, for the player: looking the host up or asking its game.
  std::string Activity() const;

 private:
  struct Shared;  // what the check shares with its task
  static void RunJoinCheck(Shared& shared, const HostResolver& resolve, bool ask_tunnel,
                           int probe_ms, const CancelToken& cancel);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Task<bool>> task_;  // after shared_: ends before it goes
};

// Why a host could not open its port for DOSBox (udp: the IPX tunnel; else the null-modem
// link's TCP), or "" when the port is free on this computer.
std::string HostPortProblem(unsigned port, bool udp);

}  // namespace fnrx
