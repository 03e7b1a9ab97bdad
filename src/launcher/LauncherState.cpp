// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/LauncherState.h"

namespace fnrx {

std::string CutPlayerName(const std::string& name) {
  return name.substr(0, kPlayerNameCapacity);
}

void LauncherState::SetPlayerName(const std::string& name) {
  PlayerName = CutPlayerName(name);
}

}  // namespace fnrx
