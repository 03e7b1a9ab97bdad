// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/DosNetwork.h"

#include "dosfiles/LauncherError.h"
#include "os/FileInfo.h"
#include "os/IOError.h"
#include "os/Paths.h"
#include "os/Sockets.h"

namespace fnrx {

namespace {

// COMMIT.DAT is a few hundred bytes; more than this is not read.
constexpr std::size_t kMaxCommitDat = 64 * 1024;
// How often a join repeats "ipxnet connect": each try waits up to five seconds for the host
// and never tries again by itself; later ones only say "already connected".
constexpr int kIpxConnectTries = 3;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A plain decimal number of at most 5 digits, or -1.
int SmallNumber(const std::string& text) {
  if (text.empty() || text.size() > 5) return -1;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsHostName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  bool all_numeric = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    const std::string label =
        name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      if (!IsAlnum(c) && c != '-') return false;
      if (!IsDigit(c)) all_numeric = false;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Digits and dots only is meant as an IPv4 literal, and that was not one.
  return !all_numeric;
}

}  // namespace

bool operator==(const DosNetworkChoice& a, const DosNetworkChoice& b) {
  return a.mode == b.mode && a.address == b.address && a.port == b.port &&
         a.open_router_port == b.open_router_port;
}

bool IsValidNetworkAddress(const std::string& address) {
  if (address.empty() || address.size() > 253) return false;
  for (char c : address)
    if (!IsAlnum(c) && c != '.' && c != '-' && c != ':') return false;
  std::string mapped;
  if (address.find(':') != std::string::npos) return IsIpv6Literal(address, &mapped);
  if (IsIpv4Literal(address)) return true;
  return IsHostName(address);
}

bool IsValidNetworkPort(unsigned long port) {
  return port >= 1 && port <= 65535;
}

CommitLink ParseCommitLink(const std::string& bytes) {
  CommitLink link;
  std::size_t end = bytes.find('\x1A');  // Ctrl-Z ends a DOS text file
  if (end == std::string::npos) end = bytes.size();
  // Lines end at CR LF, LF or CR.
  std::size_t start = 0;
  while (start < end) {
    std::size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string::npos || stop > end) stop = end;
    const std::string line = bytes.substr(start, stop - start);
    start = stop + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const int value = SmallNumber(Trim(line.substr(eq + 1)));
    if (EqualIgnoringCase(key, "COMMTYPE")) {
      link.commtype = value < 0 ? 0 : value;
    } else if (EqualIgnoringCase(key, "COMPORT")) {
      link.comport = (value >= 1 && value <= 4) ? value : 2;
    }
  }
  return link;
}

CommitLink ReadCommitLink(const std::string& game_dir) {
  const std::string path = IncludeTrailingSeparator(game_dir) + "COMMIT.DAT";
  // Non-blocking and a regular file only, so that a FIFO or a device in the file's place
  // cannot hang the start.
  std::string bytes;
  if (!ReadRegularFileHead(path, kMaxCommitDat, &bytes)) return CommitLink{};
  return ParseCommitLink(bytes);
}

DosNetworkPart MakeDosNetworkPart(const std::string& program_name, const CommitLink& link,
                                  const DosNetworkChoice& choice) {
  DosNetworkPart part;
  if (choice.mode == DosNetworkMode::kLocal || !EqualIgnoringCase(program_name, "COMMIT.EXE"))
    return part;
  if (link.commtype != kCommTypeNetwork && link.commtype != kCommTypeSerial) return part;

  // Checked again here: these texts become lines of DOSBox's configuration and commands of
  // its start-up, so nothing but an address and a number may reach them.
  if (!IsValidNetworkPort(choice.port))
    throw ELauncherError("The network port must be a number from 1 to 65535.");
  const bool join = choice.mode == DosNetworkMode::kJoin;
  if (join && !IsValidNetworkAddress(choice.address))
    throw ELauncherError("The address of the game to join is not a valid host name or address.");
  const std::string port = std::to_string(choice.port);

  if (link.commtype == kCommTypeNetwork) {
    part.config = "[ipx]\nipx=true\n";
    if (join) {
      for (int i = 0; i < kIpxConnectTries; ++i)
        part.before_program.push_back("ipxnet connect " + choice.address + " " + port);
      part.probe = DosNetworkPart::Probe::kIpxTunnel;
    } else {
      part.before_program.push_back("ipxnet startserver " + port);
    }
  } else {
    // transparent:1 keeps CTS and DSR on and sends only the data, which is what programs that
    // talk through the BIOS (and COMMIT.EXE's "already connected" cable) expect.
    const int com = link.comport >= 1 && link.comport <= 4 ? link.comport : 2;
    std::string line = "serial" + std::to_string(com) + "=nullmodem ";
    if (join) line += "server:" + choice.address + " ";
    line += "port:" + port + " transparent:1";
    part.config = "[serial]\n" + line + "\n";
  }
  if (part.probe != DosNetworkPart::Probe::kNone) {
    part.probe_address = choice.address;
    part.probe_port = choice.port;
  }
  if (join) {
    part.join_address = choice.address;
    part.join_port = choice.port;
  } else {
    part.host_port = choice.port;
    part.host_udp = link.commtype == kCommTypeNetwork;
  }
  return part;
}

DosNetworkPart DosNetworkPartFor(const std::string& program, const std::string& game_dir,
                                 const DosNetworkChoice& choice) {
  const std::string name = ExtractFileName(program);
  if (choice.mode == DosNetworkMode::kLocal || !EqualIgnoringCase(name, "COMMIT.EXE"))
    return DosNetworkPart{};
  return MakeDosNetworkPart(name, ReadCommitLink(game_dir), choice);
}

std::string JoinFailedMessage(const std::string& address, unsigned port) {
  const bool v6 = address.find(':') != std::string::npos;
  return "Could not join the game at " + (v6 ? "[" + address + "]" : address) + ":" +
         std::to_string(port) + ".";
}

}  // namespace fnrx
