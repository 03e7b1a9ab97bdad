// SPDX-License-Identifier: GPL-3.0-or-later
// The options the program answers before any window or application object exists: --help,
// --version and options it does not know. They need no display and write nothing.
#pragma once

#include <ostream>

namespace fnrx {

// What the program entry does after AnswerEarlyOptions.
constexpr int kOpenTheWindow = -1;

// Looks at the command line. --help or --version: prints the text to out and returns 0. An
// option (or word) neither this program nor Qt takes: one line on err naming --help, returns
// 2. Otherwise returns kOpenTheWindow; the program's own commands that take the first place
// (--print-command, --map-info, --add-maps) are left to their own handling.
int AnswerEarlyOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace fnrx
