// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/NatPmp.h"

#include <algorithm>
#include <functional>

namespace fnrx {

namespace {

constexpr std::size_t kAddressAnswerSize = 12;
constexpr std::size_t kMapAnswerSize = 16;
// An error answer holds at least version, opcode, result and epoch.
constexpr std::size_t kErrorAnswerSize = 8;
constexpr int kFirstResendMs = 250;

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}

uint16_t Get16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                               static_cast<unsigned char>(b[at + 1]));
}

uint32_t Get32(const std::string& b, std::size_t at) {
  return (static_cast<uint32_t>(Get16(b, at)) << 16) | Get16(b, at + 2);
}

// The common head of every answer: version 0, the request's opcode + 128, result and epoch.
bool ReadHead(const std::string& bytes, unsigned opcode, std::size_t full_size,
              NatPmpAnswer* answer) {
  if (bytes.size() < kErrorAnswerSize || bytes.size() > full_size) return false;
  if (bytes[0] != 0 || static_cast<unsigned char>(bytes[1]) != 128 + opcode) return false;
  const int result = Get16(bytes, 2);
  // A grant must carry every field; a refusal may come as the head alone.
  if (result == kNatPmpSuccess && bytes.size() != full_size) return false;
  answer->result = result;
  answer->epoch = Get32(bytes, 4);
  answer->outcome = NatPmpAnswer::Outcome::kAnswered;
  return true;
}

NatPmpAnswer Ask(const std::string& gateway, unsigned port, const std::string& request,
                 std::size_t max_size, SteadyTime deadline, const Waker* waker,
                 const std::function<bool(const std::string&, NatPmpAnswer*)>& read) {
  NatPmpAnswer answer;
  UdpSocket socket;
  answer.error = socket.Open(gateway, port);
  if (!answer.error.empty()) {
    answer.outcome = NatPmpAnswer::Outcome::kFailed;
    return answer;
  }
  answer.local_address = socket.LocalAddress();
  int interval = kFirstResendMs;
  for (;;) {
    if (!socket.Send(request)) {
      answer.outcome = NatPmpAnswer::Outcome::kFailed;
      answer.error = "cannot send to the router";
      return answer;
    }
    const SteadyTime resend =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(interval));
    interval *= 2;
    for (;;) {
      std::string bytes;
      const UdpSocket::Received got = socket.Receive(&bytes, max_size, resend, waker);
      if (got == UdpSocket::Received::kWoken) {
        answer.outcome = NatPmpAnswer::Outcome::kCancelled;
        return answer;
      }
      if (got == UdpSocket::Received::kRefused) {
        answer.outcome = NatPmpAnswer::Outcome::kRefused;
        return answer;
      }
      if (got == UdpSocket::Received::kDatagram) {
        NatPmpAnswer candidate = answer;
        if (read(bytes, &candidate)) return candidate;
        continue;  // not an answer to this question: ignored
      }
      break;  // time to send again (or the deadline)
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      answer.outcome = NatPmpAnswer::Outcome::kNoAnswer;
      return answer;
    }
  }
}

}  // namespace

std::string NatPmpAddressRequest() {
  return std::string("\0\0", 2);
}

std::string NatPmpMapRequest(bool tcp, uint16_t internal_port, uint16_t external_port,
                             uint32_t lifetime) {
  std::string out;
  out.push_back(0);
  out.push_back(tcp ? 2 : 1);
  Put16(&out, 0);
  Put16(&out, internal_port);
  Put16(&out, external_port);
  Put32(&out, lifetime);
  return out;
}

bool ReadNatPmpAddressAnswer(const std::string& bytes, NatPmpAnswer* answer) {
  NatPmpAnswer read = *answer;
  if (!ReadHead(bytes, 0, kAddressAnswerSize, &read)) return false;
  if (bytes.size() == kAddressAnswerSize) {
    read.public_address = std::to_string(static_cast<unsigned char>(bytes[8])) + "." +
                          std::to_string(static_cast<unsigned char>(bytes[9])) + "." +
                          std::to_string(static_cast<unsigned char>(bytes[10])) + "." +
                          std::to_string(static_cast<unsigned char>(bytes[11]));
  }
  *answer = read;
  return true;
}

bool ReadNatPmpMapAnswer(const std::string& bytes, bool tcp, uint16_t internal_port, bool removal,
                         NatPmpAnswer* answer) {
  NatPmpAnswer read = *answer;
  if (!ReadHead(bytes, tcp ? 2 : 1, kMapAnswerSize, &read)) return false;
  if (bytes.size() == kMapAnswerSize) {
    read.internal_port = Get16(bytes, 8);
    read.external_port = Get16(bytes, 10);
    read.lifetime = Get32(bytes, 12);
    if (read.internal_port != internal_port) return false;
    if (read.result == kNatPmpSuccess) {
      // A grant names a port, and only a removal is answered with no lifetime.
      if ((read.lifetime == 0) != removal) return false;
      if (!removal && read.external_port == 0) return false;
    }
  }
  *answer = read;
  return true;
}

std::string NatPmpResultText(int result) {
  switch (result) {
    case kNatPmpSuccess:
      return "granted";
    case kNatPmpUnsupportedVersion:
      return "unsupported version";
    case kNatPmpNotAuthorized:
      return "not authorized or refused";
    case kNatPmpNetworkFailure:
      return "network failure (the router has no public address of its own)";
    case kNatPmpOutOfResources:
      return "out of resources";
    case kNatPmpUnsupportedOpcode:
      return "unsupported request";
    default:
      return "result code " + std::to_string(result);
  }
}

NatPmpAnswer AskNatPmpAddress(const std::string& gateway, unsigned port, SteadyTime deadline,
                              const Waker* waker) {
  return Ask(
      gateway, port, NatPmpAddressRequest(), kAddressAnswerSize, deadline, waker,
      [](const std::string& bytes, NatPmpAnswer* a) { return ReadNatPmpAddressAnswer(bytes, a); });
}

NatPmpAnswer AskNatPmpMapping(const std::string& gateway, unsigned port, bool tcp,
                              uint16_t internal_port, uint16_t external_port, uint32_t lifetime,
                              SteadyTime deadline, const Waker* waker) {
  return Ask(gateway, port, NatPmpMapRequest(tcp, internal_port, external_port, lifetime),
             kMapAnswerSize, deadline, waker,
             [tcp, internal_port, lifetime](const std::string& bytes, NatPmpAnswer* a) {
               return ReadNatPmpMapAnswer(bytes, tcp, internal_port, lifetime == 0, a);
             });
}

}  // namespace fnrx
