// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/Invite.h"

#include "netplay/DosNetwork.h"

namespace fnrx {

namespace {

// Turns an address and port into a line for other players and takes such a line, or a plain
// address:port, apart again. InviteLine puts an address holding a colon into brackets, and
// ReadInvite needs them to tell the port's colon from those of an IPv6 address. The outputs are
// set only after every check has passed.
constexpr const char kInviteWords[] = "Join my game at ";

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  // Full stops go at the end only, so an invite copied together with the end of its sentence still
  // reads.
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n' ||
                   s[e - 1] == '.'))
    --e;
  return s.substr(b, e - b);
}

bool StartsWithNoCase(const std::string& text, const std::string& head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char a = text[i], b = head[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string InviteLine(const std::string& address, unsigned port) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return kInviteWords + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

bool ReadInvite(const std::string& text, std::string* address, unsigned* port) {
  std::string rest = Trim(text);
  // kInviteWords is an array, so sizeof gives its length plus the closing NUL, hence the - 1.
  if (StartsWithNoCase(rest, kInviteWords)) rest = Trim(rest.substr(sizeof kInviteWords - 1));
  // The last colon splits: "[::1]:21300" gives "[::1]" and "21300".
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = rest.substr(0, colon);
  const std::string digits = rest.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // a bare IPv6 literal: its last group is no port
  }
  // Five digits keep value at 99999 or less, so the sum cannot overflow; the port's range is
  // checked afterwards.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!IsValidNetworkPort(value) || !IsValidNetworkAddress(host)) return false;
  *address = host;
  *port = static_cast<unsigned>(value);
  return true;
}

}  // namespace fnrx
