// SPDX-License-Identifier: GPL-3.0-or-later
// Rewriting of the game's COMMIT.DAT and DUKE3D.CFG with the player count and the alias.
#pragma once

#include <string>

#include "launcher/LauncherState.h"

namespace fnrx {

// Rewrites Duke3DDir + "COMMIT.DAT", then Duke3DDir + "DUKE3D.CFG", each through its scratch
// file (COMMIT.NEW, DUKE3D.NEW) that then takes the original's place in one atomic rename.
void RewriteGameConfig(const LauncherState& state);

// Which file is rewritten.
enum class GameConfigFile { kCommitDat, kDuke3DCfg };

// The line filter alone: the bytes of a rewritten file made from its old bytes.
std::string RewriteConfigBytes(GameConfigFile file, const std::string& input, uint8_t num_players,
                               const std::string& player_name);

}  // namespace fnrx
