// SPDX-License-Identifier: GPL-3.0-or-later
// The checks a network game's Launch makes before the command's first step, so that a game
// that cannot be hosted or joined, or a wait the player cancels, leaves every file as it was.
#pragma once

#include "dosfiles/LauncherError.h"
#include "launcher/Commands.h"
#include "launcher/MainView.h"
#include "netplay/DosNetwork.h"
#include "netplay/NetworkCheck.h"

namespace fnrx {

// The network checks of start (the multiplayer driver in DOSBox, hosting or joining, for the
// network game start.network), made on plan, the start's plan with its network lines: a host's
// port must be free on this computer; a join's address must be one DOSBox can reach, and a
// name is looked up through resolve (DOSBox gets the IPv4 address found), and for an IPX game
// the host's tunnel must answer. The lookup and the question run aside while view waits,
// telling the player and letting them cancel. Returns false when they cancelled: the command
// is then to do nothing. Raises ELauncherError with why the game cannot be hosted or joined.
// *use: the network choice the start is to be made with (start.network, with the address
// found).
bool CheckNetworkBeforeStart(const CommandStart& start, const StartPlan& plan, MainView& view,
                             const HostResolver& resolve, DosNetworkChoice* use);

}  // namespace fnrx
