// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the game's programs. The launcher hands over a program file, a parameter text and
// a working directory and never waits for the program. The starter is behind this small
// interface so that tests can record what would have been started.
#pragma once

#include <string>
#include <vector>

#include "netplay/DosNetwork.h"
#include "start/Run.h"

namespace fnrx {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts file with the parameter text params in the working directory dir and returns at
  // once. show is the window show state the caller asks for (10 = the default); network the
  // player's network game (see PlanStart). What the start makes is watched as part of run.
  // A program that does not exist or cannot be run starts nothing and is not reported; an
  // error is raised only where a start plainly cannot happen for a reason the player can mend.
  virtual void Start(const std::string& file, const std::string& params, const std::string& dir,
                     int show, const DosNetworkChoice& network, Run& run) = 0;
  // Why Start could never start these texts on this machine (no emulator for the program, no
  // execute bit, parameters its emulator cannot take), or "". program_from: the file that will
  // be the program by the time of the start ("" the program itself); will_exist: files that
  // will exist by then. Touches no file. A starter that knows no such reason answers "".
  virtual std::string CannotStart(const std::string& file, const std::string& params,
                                  const std::string& dir, const std::string& program_from,
                                  const std::vector<std::string>& will_exist,
                                  const DosNetworkChoice& network) const {
    (void)file, (void)params, (void)dir, (void)program_from, (void)will_exist, (void)network;
    return std::string();
  }
};

// The starter of this platform: no shell; arguments split by Windows command-line rules;
// started in dir, in a session of its own, standard streams on /dev/null, never waited for and
// reaped so that no zombie stays. The program entry hands it to the launcher; tests hand in
// one that records.
ProgramStarter& SystemProgramStarter();

// Splits a parameter text into arguments the way a Windows program's start-up code does:
// blanks and tabs separate; double quotes group (and are removed); 2n backslashes before a
// quote give n backslashes, 2n+1 give n and a literal quote; "" inside quotes is one quote.
std::vector<std::string> SplitCommandLine(const std::string& params);

// What kind of program a file is, by its header and mode bits.
enum class ProgramKind { kMissing, kNative, kDos, kWindows, kUnknown };
ProgramKind ClassifyProgram(const std::string& path);

}  // namespace fnrx
