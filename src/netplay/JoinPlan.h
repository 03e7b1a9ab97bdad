// SPDX-License-Identifier: GPL-3.0-or-later
// What a joining launcher does about the host's game before it starts anything: compare the
// game scripts, find the host's map among the player's maps or fetch it, check it and give it
// the host's DOS name in the received-maps folder. Never overwrites, renames or removes a file of
// the player's.
#pragma once

#include <string>

#include "netplay/ExchangeClient.h"

namespace fnrx {

// The folder inside the maps folder that holds the maps received from hosts, one folder per map
// content (the first 16 digits of its SHA-256), so that a received map keeps the host's DOS name
// without ever meeting a player's file of that name.
constexpr const char* kReceivedMapsFolder = "RECEIVED";

struct JoinPlan {
  enum class Outcome {
    kAsBefore,  // no launcher at the host: the join goes on with the player's own choices
    kRefused,   // refusal says why; nothing was changed
    kPlay,      // play map_path (or no user map when it is "")
  } outcome = Outcome::kAsBefore;
  std::string refusal;
  std::string map_path;
  // What the player is told about the map played (one plain-text line).
  std::string info;
};

// The whole decision for a join of address:port, with the game in game_dir and the maps in
// maps_dir (both with a trailing separator). Blocks for a bounded time (see
// ExchangeClientLimits); meant for a worker thread. Once cancel is set it ends within about
// kCancelPollMs (refused) and places nothing in maps_dir.
JoinPlan PlanJoin(const std::string& address, unsigned port, const std::string& game_dir,
                  const std::string& maps_dir,
                  const ExchangeClientLimits& limits = ExchangeClientLimits(),
                  const CancelToken* cancel = nullptr);

// The scripts (of kGameScripts) whose presence, size or digest differ between host and the game
// in game_dir, comma-separated; "" when they agree. A script of game_dir that cannot be read
// counts as differing.
std::string DifferingScripts(const GameDescription& host, const std::string& game_dir);

// Puts the checked map bytes (whose digest is sha256) under the DOS name name in the received
// maps folder of maps_dir: written under a scratch name first and synced, then linked to its
// name without replacing anything. A map of that content already there is used as it is.
// Once cancel is set nothing more is made and nothing is given its name.
// The map's path; failed with why not (the scratch file is gone then).
Result<std::string> StoreReceivedMap(const std::string& maps_dir, const std::string& name,
                                     const std::string& bytes, const std::string& sha256,
                                     const CancelToken* cancel = nullptr);

// Why the DOS game could not load a map of these bytes (the map reader's sentence), or "" when
// it can.
std::string ReceivedMapRefusal(const std::string& bytes);

}  // namespace fnrx
