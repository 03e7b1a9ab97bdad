// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the game's programs. The launcher hands over the plan of a start (StartPlan.h), the
// very one it checked, and never waits for the program. The starter is behind this small
// interface so that tests can record what would have been started.
#pragma once

#include <string>
#include <vector>

#include "start/Run.h"
#include "start/RunWatch.h"

namespace fnrx {

struct StartPlan;

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Carries out plan and returns at once; what the start makes is watched as part of run.
  // A program that does not exist or cannot be run starts nothing and is not reported; an
  // error is raised only where a start plainly cannot happen for a reason the player can mend.
  virtual void Start(const StartPlan& plan, Run& run) = 0;
  // Why Start could never carry out plan on this machine (no emulator for the program, no
  // execute bit, parameters its emulator cannot take), or "". Touches no file. A starter that
  // knows no such reason answers "".
  virtual std::string CannotStart(const StartPlan& plan) const {
    (void)plan;
    return std::string();
  }
};

// The starter of this platform: no shell; the plan's program and arguments started in its
// directory, in a session of its own, standard streams on /dev/null, never waited for and
// reaped so that no zombie stays. A program started directly (or through Wine) is watched for
// watch_seconds after its start; DOSBox until it ends.
class SystemStarter : public ProgramStarter {
 public:
  explicit SystemStarter(double watch_seconds = kRunWatchSeconds) : watch_seconds_(watch_seconds) {}
  void Start(const StartPlan& plan, Run& run) override;
  std::string CannotStart(const StartPlan& plan) const override;

 private:
  double watch_seconds_;
};

// Splits a parameter text into arguments the way a Windows program's start-up code does:
// blanks and tabs separate; double quotes group (and are removed); 2n backslashes before a
// quote give n backslashes, 2n+1 give n and a literal quote; "" inside quotes is one quote.
std::vector<std::string> SplitCommandLine(const std::string& params);

// What kind of program a file is, by its header and mode bits.
enum class ProgramKind { kMissing, kNative, kDos, kWindows, kUnknown };
ProgramKind ClassifyProgram(const std::string& path);

}  // namespace fnrx
