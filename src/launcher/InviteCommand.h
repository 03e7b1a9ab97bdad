// SPDX-License-Identifier: GPL-3.0-or-later
// fnrx32 --invite ipx|serial PORT: asks the router for a hosted game's ports as hosting does,
// prints the invite line, and keeps the forwarding until SIGINT, SIGTERM or SIGHUP, then
// removes it. No window and no display.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "netplay/PortMapping.h"

namespace fnrx {

// args: what follows --invite. Returns the exit status: 0 after the forwarding was removed at a
// signal; 1 with the reason on err when the router refused or did not answer; 2 for a usage
// error.
int InviteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const PortMappingConfig& config);

}  // namespace fnrx
