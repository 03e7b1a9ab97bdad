// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/NetworkCheck.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "netplay/DosNetwork.h"
#include "netplay/IpxTunnel.h"

namespace fnrx {

namespace {

using Clock = std::chrono::steady_clock;

const char kIpv4Only[] = "DOSBox reaches IPv4 addresses only";

}  // namespace

JoinAddress JudgeJoinAddress(const std::string& address) {
  JoinAddress judged;
  if (address.find(':') != std::string::npos) {
    std::string mapped;
    if (!IsIpv6Literal(address, &mapped)) {
      judged.refusal = address + " is not a valid host name or IPv4 address";
      return judged;
    }
    // An IPv4 address written the IPv6 way (::ffff:a.b.c.d) names a host DOSBox could reach
    // under its plain address.
    const std::string instead =
        mapped.empty() ? "the host's IPv4 address (for example 192.168.1.20)" : mapped;
    judged.refusal = std::string(kIpv4Only) + ", and " + address + " is an IPv6 address: enter " +
                     instead + " instead";
    return judged;
  }
  if (IsIpv4Literal(address)) {
    judged.ipv4 = address;
    return judged;
  }
  if (!IsValidNetworkAddress(address)) {
    judged.refusal = address + " is not a valid host name or IPv4 address";
    return judged;
  }
  judged.needs_lookup = true;
  return judged;
}

JoinAddress JudgeLookedUp(const std::string& name, const HostAddresses& found) {
  JoinAddress judged;
  if (found.error == 0 && !found.ipv4.empty()) {
    judged.ipv4 = found.ipv4.front();
    return judged;
  }
  if (found.error == 0 && found.other_families) {
    judged.refusal = "The host " + name + " has no IPv4 address, and " + kIpv4Only;
  } else if (found.error == 0 || IsNoSuchHostError(found.error)) {
    judged.refusal =
        "The host " + name + " was not found: check its name, or enter the host's IPv4 address";
  } else {
    judged.refusal =
        "The host " + name + " could not be looked up (" + HostLookupErrorText(found.error) + ")";
  }
  return judged;
}

std::string LookupTimedOutMessage(const std::string& name, int timeout_ms) {
  return "The host " + name + " could not be looked up: no name server answered within " +
         std::to_string((timeout_ms + 999) / 1000) +
         " seconds. Enter the host's IPv4 address, or try again";
}

// ---- the check of a join ------------------------------------------------------------------

struct JoinCheck::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::string address;
  unsigned port = 0;
  int lookup_ms = 0;
  Clock::time_point lookup_deadline;
  bool looking_up = true;
  bool finished = false;
  JoinCheckResult result;

  // Done() with the lock held: a lookup past its bound ends the check.
  bool DoneLocked() {
    if (!finished && looking_up && Clock::now() >= lookup_deadline) {
      finished = true;
      result = JoinCheckResult{std::string(), LookupTimedOutMessage(address, lookup_ms)};
    }
    return finished;
  }
};

JoinCheck::JoinCheck(const std::string& address, unsigned port, bool ask_tunnel,
                     HostResolver resolve, int lookup_ms, int probe_ms)
    : shared_(std::make_shared<Shared>()) {
  shared_->address = address;
  shared_->port = port;
  shared_->lookup_ms = lookup_ms;
  shared_->lookup_deadline = Clock::now() + std::chrono::milliseconds(lookup_ms);
  if (!resolve) resolve = LookUpHost;
  task_ = std::make_unique<Task<bool>>(
      [shared = shared_, resolve = std::move(resolve), ask_tunnel,
       probe_ms = probe_ms < 0 ? kIpxProbeTimeoutMs : probe_ms](const CancelToken& cancel) {
        RunJoinCheck(*shared, resolve, ask_tunnel, probe_ms, cancel);
        return true;
      });
}

JoinCheck::~JoinCheck() = default;

bool JoinCheck::Done() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->DoneLocked();
}

bool JoinCheck::WaitFor(int timeout_ms) const {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(shared_->m);
  while (!shared_->DoneLocked()) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return false;
    Clock::time_point wake = end;
    if (shared_->looking_up && shared_->lookup_deadline < wake) wake = shared_->lookup_deadline;
    shared_->cv.wait_until(lock, wake);
  }
  return true;
}

JoinCheckResult JoinCheck::Result() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->result;
}

std::string JoinCheck::Activity() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  if (shared_->looking_up) return "Looking up " + shared_->address + "...";
  return "Asking the game at " + shared_->address + ":" + std::to_string(shared_->port) +
         " whether it is there...";
}

void JoinCheck::RunJoinCheck(Shared& shared, const HostResolver& resolve, bool ask_tunnel,
                             int probe_ms, const CancelToken& cancel) {
  std::string address;
  unsigned port;
  {
    std::lock_guard<std::mutex> lock(shared.m);
    address = shared.address;
    port = shared.port;
  }
  JoinAddress judged = JudgeJoinAddress(address);
  if (judged.needs_lookup) judged = JudgeLookedUp(address, resolve(address, cancel));
  {
    std::lock_guard<std::mutex> lock(shared.m);
    if (shared.finished) return;
    shared.looking_up = false;
    shared.result.ipv4 = judged.ipv4;
    shared.result.failure = judged.refusal;
    if (!judged.refusal.empty() || !ask_tunnel) {
      shared.finished = true;
      shared.cv.notify_all();
      return;
    }
  }
  const std::string message = JoinFailedMessage(address, port);
  IpxProbe probe;
  bool answered = PrepareIpxProbe(&probe, judged.ipv4, port, probe_ms, message);
  if (answered) {
    probe.cancel = &cancel;
    answered = RunIpxProbe(probe);
  }
  std::lock_guard<std::mutex> lock(shared.m);
  if (!answered) shared.result.failure = message;
  shared.finished = true;
  shared.cv.notify_all();
}

// ---- the host's port ----------------------------------------------------------------------

std::string HostPortProblem(unsigned port, bool udp) {
  // Where DOSBox opens it: every address of this computer. DOSBox's null-modem server reuses
  // an address, so a port whose last connection is still closing is free to it.
  const PortState state = TryOpenPort(port, udp);
  if (state.open == PortOpen::kFree || state.open == PortOpen::kUnknown) return std::string();
  const std::string what = "Port " + std::to_string(port) + (udp ? " (UDP)" : " (TCP)");
  const std::string choose = "choose another port under Network (the same for every player)";
  if (state.open == PortOpen::kInUse)
    return what +
           " is in use on this computer already, by another program (another game "
           "being hosted?), so DOSBox could not host the game on it. End that program, "
           "or " +
           choose;
  if (state.open == PortOpen::kPrivileged)
    return what +
           " can be opened only by the system's administrator on this computer (ports "
           "below 1024), so DOSBox could not host the game on it: " +
           choose + ", from 1024 to 65535";
  return what + " cannot be opened on this computer (" + state.error + "): " + choose;
}

}  // namespace fnrx
