// SPDX-License-Identifier: GPL-3.0-or-later
// The invite line a host hands to the others ("Join my game at 203.0.113.2:21300") and its
// reading back from what a player pastes into the join field.
#pragma once

#include <string>

namespace fnrx {

// The port the network dialog proposes for hosting: one an ordinary user may open (ports below
// 1024 are the system administrator's) and no well-known service uses.
constexpr unsigned kDefaultHostPort = 21300;

std::string InviteLine(const std::string& address, unsigned port);

// Reads an invite line or plain "address:port" (blanks around it ignored, the address a host
// name or IPv4 literal, or an IPv6 literal in brackets). True with *address and *port set;
// false (nothing set) for anything else, so that an address typed alone stays as typed.
bool ReadInvite(const std::string& text, std::string* address, unsigned* port);

}  // namespace fnrx
