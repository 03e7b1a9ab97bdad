// SPDX-License-Identifier: GPL-3.0-or-later
// The player's network choice for DOSBox starts (this computer only, host a game, join a game)
// kept in a small file of its own beside the settings file, and the checks of what the player
// enters for it.
#pragma once

#include <string>

#include "netplay/DosNetwork.h"

namespace fnrx {

constexpr const char* kNetworkFileName = "FNRX32NET.INI";

// The network file's path: the folder of the settings file settings_path and kNetworkFileName.
std::string NetworkFilePath(const std::string& settings_path);

// Reads the choice from path. A missing, unreadable or damaged file (or anything but a regular
// file) gives "this computer only"; this never fails.
DosNetworkChoice ReadNetworkChoice(const std::string& path);
// Writes the choice to path (replacing the file in one step). Raises the I/O error of a
// failed write; the old file then stays as it was.
void WriteNetworkChoice(const DosNetworkChoice& choice, const std::string& path);
// The file's bytes for choice: the mode ("LOCAL", "HOST", "JOIN"), the address and the port,
// one a line, each ending in CR LF; then "NOROUTER" when hosting is not to ask the router.
std::string NetworkFileBytes(const DosNetworkChoice& choice);

// Checks what the player entered: the mode, the address text and the port text. Returns "" and
// sets *choice when it is fine, else the message that says what is wrong (*choice unchanged).
// An IPv6 address is refused with the reason (DOSBox reaches IPv4 addresses only).
// The address matters only for a join and the port only for hosting or joining; an address or
// port that is not needed is kept when it is valid, else the one in *choice stays.
std::string CheckNetworkInput(DosNetworkMode mode, const std::string& address,
                              const std::string& port_text, DosNetworkChoice* choice);

// Messages of the checks.
extern const char kNetworkNoAddress[];
extern const char kNetworkBadAddress[];
extern const char kNetworkControlChars[];
extern const char kNetworkBadPort[];

}  // namespace fnrx
