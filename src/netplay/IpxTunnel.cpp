// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/IpxTunnel.h"

#include <cstring>

#include "os/Sockets.h"

namespace fnrx {

namespace {

// The IPX header: checksum (2), length (2), transport control (1), packet type (1), then the
// destination and the source, each network (4), node (6), socket (2); big-endian numbers.
constexpr int kIpxHeaderSize = 30;
constexpr int kDestSocketAt = 16;
constexpr int kSrcSocketAt = 28;
// The socket number the tunnel's registration and its answer use.
constexpr unsigned char kRegistrationSocket = 2;
// How long one registration waits for its answer before it is sent again.
constexpr int kResendMs = 500;

void Registration(unsigned char* packet) {
  for (int i = 0; i < kIpxHeaderSize; ++i) packet[i] = 0;
  packet[0] = 0xFF;  // no checksum
  packet[1] = 0xFF;
  packet[3] = kIpxHeaderSize;
  packet[kDestSocketAt + 1] = kRegistrationSocket;
  packet[kSrcSocketAt + 1] = kRegistrationSocket;
}

bool IsRegistrationAnswer(const unsigned char* packet, long size) {
  return size >= kIpxHeaderSize && packet[kDestSocketAt] == 0 &&
         packet[kDestSocketAt + 1] == kRegistrationSocket && packet[kSrcSocketAt] == 0 &&
         packet[kSrcSocketAt + 1] == kRegistrationSocket;
}

}  // namespace

bool PrepareIpxProbe(IpxProbe* probe, const std::string& address, unsigned port, int timeout_ms,
                     const std::string& failure_message) {
  *probe = IpxProbe{};
  probe->timeout_ms = timeout_ms;
  std::strncpy(probe->message, failure_message.c_str(), sizeof probe->message - 1);
  if (port < 1 || port > 65535) return false;
  return ResolveDatagramAddress(address, port, &probe->addr, &probe->addr_len);
}

bool RunIpxProbe(const IpxProbe& probe) {
  unsigned char packet[kIpxHeaderSize];
  Registration(packet);
  return ExchangeDatagram(probe.addr, probe.addr_len, packet, sizeof packet, probe.timeout_ms,
                          kResendMs, IsRegistrationAnswer, probe.cancel);
}

}  // namespace fnrx
