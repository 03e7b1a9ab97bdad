// SPDX-License-Identifier: GPL-3.0-or-later
// Network games through DOSBox: the player's choice (this computer only, host a game, join a
// game at an address), what the game's COMMIT.DAT says about the link (COMMTYPE, COMPORT), and
// the lines a DOSBox start of COMMIT.EXE gets for them: DOSBox's IPX tunnel (ipxnet) for a
// network game, its null-modem link over TCP for a serial one.
#pragma once

#include <string>
#include <vector>

#include "dosfiles/LauncherError.h"

namespace fnrx {

// The port proposed until the player chooses one: from 1024 on, so that an ordinary user may
// host on it (ipxnet's own default, 213, is the system administrator's alone).
constexpr unsigned kDefaultNetworkPort = 21300;

enum class DosNetworkMode { kLocal, kHost, kJoin };

struct DosNetworkChoice {
  DosNetworkMode mode = DosNetworkMode::kLocal;
  std::string address;  // the host to join (only for kJoin)
  unsigned port = kDefaultNetworkPort;
  // Whether hosting asks the player's router to forward the game's ports.
  bool open_router_port = true;
};

bool operator==(const DosNetworkChoice& a, const DosNetworkChoice& b);

// True for an address DOSBox can be given on one of its lines: a host name (letters, digits,
// '-' and '.', labels of 1 to 63 characters not starting or ending in '-', 253 characters at
// most), an IPv4 literal (four decimal numbers 0-255) or an IPv6 literal (hexadecimal groups
// and colons, at most one "::", optionally ending in an IPv4 literal).
bool IsValidNetworkAddress(const std::string& address);
bool IsValidNetworkPort(unsigned long port);

// What COMMIT.DAT says about the link. 0 = COMMTYPE not set (or not readable).
struct CommitLink {
  int commtype = 0;
  int comport = 2;  // the COM port of a serial link (1-4)
};
constexpr int kCommTypeSerial = 1;
constexpr int kCommTypeModem = 2;
constexpr int kCommTypeNetwork = 3;

// Reads COMMTYPE and COMPORT from the bytes of a COMMIT.DAT: "KEY = VALUE" lines (key without
// regard to case, blanks around '=', CR LF, LF or CR line ends). A value
// that is not a plain number counts as not set.
CommitLink ParseCommitLink(const std::string& bytes);
// The same for the file COMMIT.DAT in game_dir (found without regard to case). Opened
// non-blocking and read only when it is a regular file, at most a bounded number of bytes;
// anything that cannot be read counts as not set.
CommitLink ReadCommitLink(const std::string& game_dir);

// What a DOSBox start adds for a network game.
struct DosNetworkPart {
  std::string config;                       // sections placed before [autoexec]
  std::vector<std::string> before_program;  // [autoexec] lines run before the program
  // A join through the IPX tunnel checks, before DOSBox starts, that the host's tunnel answers
  // at probe_address, probe_port. (A null-modem join is not checked: the host's DOSBox takes
  // one TCP connection only, and a test connection would use it up.)
  enum class Probe { kNone, kIpxTunnel } probe = Probe::kNone;
  std::string probe_address;
  unsigned probe_port = 0;
  // What is checked before the start besides: a join's address, which DOSBox gets as an IPv4
  // address looked up beforehand ("" when not joining), and a host's port, which must be free
  // (0 when not hosting), UDP for the IPX tunnel, TCP for the null-modem link.
  std::string join_address;
  unsigned join_port = 0;
  unsigned host_port = 0;
  bool host_udp = false;
};

// The part for the DOS program named program_name (a file name such as "COMMIT.EXE", any case)
// with the link link and the choice choice. Only COMMIT.EXE, and only when hosting or joining,
// gets anything. Raises ELauncherError for an address or port that must not reach DOSBox.
DosNetworkPart MakeDosNetworkPart(const std::string& program_name, const CommitLink& link,
                                  const DosNetworkChoice& choice);

// The part for starting the DOS program program (a host path) in game_dir, with the choice
// choice and game_dir's COMMIT.DAT (read only when it matters).
DosNetworkPart DosNetworkPartFor(const std::string& program, const std::string& game_dir,
                                 const DosNetworkChoice& choice);

// The message of a join whose host does not answer.
std::string JoinFailedMessage(const std::string& address, unsigned port);

}  // namespace fnrx
