// SPDX-License-Identifier: GPL-3.0-or-later
// One started game and everything that lives exactly as long as it: the watches of the
// programs the start made, and what the launcher attached to it (the host's map exchange, port
// mappings on the player's router). Whatever ends it (the game exits, the window closes, a
// termination signal), End stops every attached part in one place, last attached first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "start/RunWatch.h"

namespace fnrx {

// Something that lives as long as a run: stopped once when the run ends.
class RunPart {
 public:
  virtual ~RunPart() = default;
  virtual void Stop() = 0;
};

class Run {
 public:
  Run() = default;
  // Ends the run (End).
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The watch of a program the start made; the run ends when every such program has ended.
  void Watch(std::unique_ptr<RunWatch> watch);
  // Attaches part; it is stopped when the run ends (at once when it has ended already).
  void Attach(std::unique_ptr<RunPart> part);

  // Reads what the watches got, never waiting; the failures reported since the last call.
  // Once every watched program has ended, the run ends.
  std::vector<std::string> Poll();
  // True while a watch may still report a failure.
  bool Watching() const;
  // True while a program of the run is known to run (a watch whose pipe is still open).
  bool Running() const;
  // A run with watches ends when its programs have; one without ends only through End.
  bool Ended() const { return ended_; }
  bool HasWatch() const { return !watches_.empty(); }
  bool HasParts() const { return !parts_.empty(); }
  // Stops the attached parts now (they give way to a later game's); the watches go on.
  void StopParts();
  // Stops every attached part (last first) and lets go of the watches. The programs
  // themselves go on (they were started detached). Runs once.
  void End();

 private:
  std::vector<std::unique_ptr<RunWatch>> watches_;
  std::vector<std::unique_ptr<RunPart>> parts_;
  bool ended_ = false;
};

}  // namespace fnrx
