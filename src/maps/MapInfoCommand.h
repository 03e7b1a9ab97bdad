// SPDX-License-Identifier: GPL-3.0-or-later
// fnrx32 --map-info [--json] FILE...: a map's facts on the command line, without a window.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fnrx {

// args: what follows "--map-info". Prints the facts of each file (for a person, or as JSON
// with --json first) to out. Returns 0 when the DOS game loads every file, 1 when any file is
// not a map it loads (its reason is in what was printed), 2 for no file named.
int MapInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace fnrx
