// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/NetworkChoice.h"

#include <vector>

#include "dosfiles/TextFile.h"
#include "launcher/ErrorText.h"
#include "launcher/SettingsLocation.h"
#include "netplay/NetworkCheck.h"
#include "os/FileInfo.h"
#include "os/FileReplace.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

const char kNetworkNoAddress[] = "Enter the address of the computer that hosts the game.";
const char kNetworkBadAddress[] =
    "The address is not a valid host name or IP address (for example 192.168.1.20).";
const char kNetworkControlChars[] = "The address and the port cannot hold control characters.";
const char kNetworkBadPort[] = "The port must be a number from 1 to 65535.";

namespace {

// The line that says the router is not to be asked.
constexpr const char kNoRouterLine[] = "NOROUTER";

// The file holds three or four short lines; anything longer is not ours.
constexpr std::size_t kMaxNetworkFile = 1024;

bool HasControlChars(const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// A port number in decimal digits only, or 0.
unsigned long ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return 0;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value;
}

// The file's lines; one written with CR LF reads the same.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines = SplitLfLines(bytes);
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

}  // namespace

std::string NetworkFilePath(const std::string& settings_path) {
  // Without a known settings file there is no folder for the choice either.
  if (settings_path.empty()) return std::string();
  return ExtractFilePath(settings_path) + kNetworkFileName;
}

DosNetworkChoice ReadNetworkChoice(const std::string& path) {
  const DosNetworkChoice local;
  if (path.empty()) return local;
  std::string bytes;
  if (!ReadSmallRegularFile(path, kMaxNetworkFile, &bytes)) return local;

  const std::vector<std::string> lines = Lines(bytes);
  // A fourth line is written only when the player said no to asking the router.
  if (lines.size() != 3 && !(lines.size() == 4 && lines[3] == kNoRouterLine)) return local;
  DosNetworkChoice choice;
  choice.open_router_port = lines.size() == 3;
  if (lines[0] == "HOST")
    choice.mode = DosNetworkMode::kHost;
  else if (lines[0] == "JOIN")
    choice.mode = DosNetworkMode::kJoin;
  else if (lines[0] != "LOCAL")
    return local;
  const unsigned long port = ParsePort(lines[2]);
  if (!IsValidNetworkPort(port)) return local;
  choice.port = static_cast<unsigned>(port);
  if (!lines[1].empty() && !IsValidNetworkAddress(lines[1])) return local;
  choice.address = lines[1];
  if (choice.mode == DosNetworkMode::kJoin && choice.address.empty()) return local;
  return choice;
}

std::string NetworkFileBytes(const DosNetworkChoice& choice) {
  const char* mode = choice.mode == DosNetworkMode::kHost   ? "HOST"
                     : choice.mode == DosNetworkMode::kJoin ? "JOIN"
                                                            : "LOCAL";
  return std::string(mode) + "\r\n" + choice.address + "\r\n" + std::to_string(choice.port) +
         "\r\n" + (choice.open_router_port ? "" : std::string(kNoRouterLine) + "\r\n");
}

void WriteNetworkChoice(const DosNetworkChoice& choice, const std::string& path) {
  if (path.empty()) RaiseIOError(kFileNotFound);
  // The file sits beside the settings file, the player's own: a link there is followed.
  WriteOwnFile(path, NetworkFileBytes(choice));
}

std::string CheckNetworkInput(DosNetworkMode mode, const std::string& address,
                              const std::string& port_text, DosNetworkChoice* choice) {
  const bool join = mode == DosNetworkMode::kJoin;
  const bool uses_port = mode != DosNetworkMode::kLocal;
  if ((join && HasControlChars(address)) || (uses_port && HasControlChars(port_text)))
    return kNetworkControlChars;
  const std::string host = TrimBlanks(address);
  if (join && host.empty()) return kNetworkNoAddress;
  if (join && !IsValidNetworkAddress(host)) return kNetworkBadAddress;
  // An address no DOSBox can reach (IPv6) is refused here already, with the reason.
  if (join) {
    const JoinAddress judged = JudgeJoinAddress(host);
    if (!judged.refusal.empty()) return ErrorDisplayText(judged.refusal);
  }
  const unsigned long port = ParsePort(TrimBlanks(port_text));
  if (uses_port && !IsValidNetworkPort(port)) return kNetworkBadPort;

  choice->mode = mode;
  if (IsValidNetworkAddress(host)) choice->address = host;
  if (IsValidNetworkPort(port)) choice->port = static_cast<unsigned>(port);
  return std::string();
}

}  // namespace fnrx
