// SPDX-License-Identifier: GPL-3.0-or-later
// NAT-PMP (RFC 6886): asking the router for its public address and for a port forwarding.
// The datagrams are built and read here byte for byte, so that every answer is checked before
// it is believed: version, opcode, size, result code and the internal port asked for. Each
// question goes out on a socket of its own, so a late answer to an earlier question never
// meets a later one; the waits are bounded by the caller's deadline.
#pragma once

#include <cstdint>
#include <string>

#include "os/UdpSocket.h"

namespace fnrx {

constexpr unsigned kNatPmpPort = 5351;

// RFC 6886 result codes.
enum NatPmpResult : int {
  kNatPmpSuccess = 0,
  kNatPmpUnsupportedVersion = 1,
  kNatPmpNotAuthorized = 2,
  kNatPmpNetworkFailure = 3,
  kNatPmpOutOfResources = 4,
  kNatPmpUnsupportedOpcode = 5,
};

// The requests' bytes.
std::string NatPmpAddressRequest();
std::string NatPmpMapRequest(bool tcp, uint16_t internal_port, uint16_t external_port,
                             uint32_t lifetime);

struct NatPmpAnswer {
  enum class Outcome {
    kAnswered,   // result (0 = granted) and the fields below
    kNoAnswer,   // nothing believable before the deadline
    kRefused,    // the gateway's port is closed (ICMP port unreachable): no NAT-PMP there
    kCancelled,  // the waker woke
    kFailed,     // no socket or no route (see error)
  } outcome = Outcome::kNoAnswer;
  int result = -1;
  uint32_t epoch = 0;
  std::string public_address;  // an address answer
  uint16_t internal_port = 0;  // a mapping answer
  uint16_t external_port = 0;
  uint32_t lifetime = 0;
  std::string local_address;  // this machine's address towards the gateway
  std::string error;
};

// Reads a datagram as the answer to the address request. False when it is not one (wrong
// size, version or opcode); a refusal (result code other than 0) may be shorter.
bool ReadNatPmpAddressAnswer(const std::string& bytes, NatPmpAnswer* answer);
// Reads a datagram as the answer to a mapping request of protocol tcp for internal_port with
// a lifetime that is zero (a removal) or not. False when it is not one: wrong size, version,
// opcode, internal port, or a granted lifetime of the other kind (a stale answer to a removal).
bool ReadNatPmpMapAnswer(const std::string& bytes, bool tcp, uint16_t internal_port, bool removal,
                         NatPmpAnswer* answer);

// The text of a result code.
std::string NatPmpResultText(int result);

// One question to the gateway at gateway:port, sent at 250 ms and again at doubling intervals
// until a believable answer comes or deadline passes (or waker wakes).
NatPmpAnswer AskNatPmpAddress(const std::string& gateway, unsigned port, SteadyTime deadline,
                              const Waker* waker);
NatPmpAnswer AskNatPmpMapping(const std::string& gateway, unsigned port, bool tcp,
                              uint16_t internal_port, uint16_t external_port, uint32_t lifetime,
                              SteadyTime deadline, const Waker* waker);

}  // namespace fnrx
