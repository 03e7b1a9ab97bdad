// SPDX-License-Identifier: GPL-3.0-or-later
// What a hosting launcher tells joining launchers about its game, so that every player loads the
// same map and the same game scripts: the description document, its limits and its checks.
//
// The host answers plain HTTP/1.1 on TCP at the game's port number (DOSBox's IPX tunnel uses UDP
// at that number):
//   GET /fnrx32/v1/game  -> 200, text/plain, the description (DescriptionDocument)
//   GET /fnrx32/v1/map   -> 200, application/octet-stream, the bytes of the map being played
//                           (404 when no user map is played)
// Any other request gets 404 (another path), 405 (another method) or 400, and every connection
// is closed after one answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/Outcome.h"
#include "os/Sha256.h"

namespace fnrx {

constexpr const char* kExchangeGamePath = "/fnrx32/v1/game";
constexpr const char* kExchangeMapPath = "/fnrx32/v1/map";
// The description's version; a joiner refuses any other.
constexpr int kExchangeVersion = 1;

// Limits of the exchange.
constexpr std::size_t kMaxDescriptionBytes = 4096;
// Far above what the DOS game's own limits let a map grow to (about 1.2 MiB for version 7).
constexpr std::uint64_t kMaxExchangedMapBytes = 8u << 20;
// A game script the description covers (the real ones are a few hundred KiB at most).
constexpr std::uint64_t kMaxScriptBytes = 16u << 20;
constexpr std::size_t kMaxDosMapNameLength = 12;

// The game scripts every player must have alike, in the order they are listed.
constexpr std::array<const char*, 3> kGameScripts = {"GAME.CON", "USER.CON", "DEFS.CON"};

struct ScriptEntry {
  bool present = false;  // false: the game folder has no such file
  FileDigest digest;
};

struct GameDescription {
  // The user map as the host's game sees it (a DOS 8.3 name ending in .MAP); "" when the host
  // plays no user map.
  std::string map_name;
  FileDigest map;
  std::array<ScriptEntry, kGameScripts.size()> scripts;
};

bool operator==(const GameDescription& a, const GameDescription& b);

// True for a DOS name a received map may be given: 1 to 8 characters, '.', "MAP" (any case);
// the characters letters, digits, '_' and '-'. Nothing else: no '/', '\\', "..", blanks or
// control bytes, and no DOS device's name (AUX.MAP, CON.MAP: DOS opens the device).
bool IsValidDosMapName(const std::string& name);

// The description as text: "FNRX32-GAME 1" then one line per entry, LF line ends:
//   map NAME.MAP SIZE SHA256     (or "map none")
//   script GAME.CON SIZE SHA256  (or "script GAME.CON absent"), likewise USER.CON, DEFS.CON
std::string DescriptionDocument(const GameDescription& description);

// Reads a description a peer sent. "" and *description set when it is well formed; else what is
// wrong with it, for the player to read (*description unchanged).
std::string ParseDescription(const std::string& text, GameDescription* description);

// Describes the game in game_dir (with a trailing separator) with the map at map_path ("" for
// none) under the DOS name map_dos_name. Fails with why it cannot be described (a map or script
// that cannot be read, a map too large). When map_bytes is given, the map's content is kept
// there (what the host serves).
Outcome DescribeGame(const std::string& game_dir, const std::string& map_path,
                     const std::string& map_dos_name, GameDescription* description,
                     std::string* map_bytes = nullptr);

}  // namespace fnrx
