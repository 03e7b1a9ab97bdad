// SPDX-License-Identifier: GPL-3.0-or-later
// A program starter for tests: records every start instead of starting anything, and can look
// at the files at the moment of a start. Handed to the launcher under test (Launcher::UseStarter).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "start/ProgramStarter.h"

namespace fnrx::test {

struct StartCall {
  std::string file;
  std::string params;
  std::string dir;
  int show = 0;
  DosNetworkChoice network;
};

class RecordingStarter : public ProgramStarter {
 public:
  RecordingStarter() = default;
  RecordingStarter(const RecordingStarter&) = delete;
  RecordingStarter& operator=(const RecordingStarter&) = delete;

  void Start(const std::string& file, const std::string& params, const std::string& dir, int show,
             const DosNetworkChoice& network, Run& run) override {
    (void)run;  // nothing is started, so nothing is watched
    calls.push_back({file, params, dir, show, network});
    if (on_start) on_start(calls.back());
  }

  std::vector<StartCall> calls;
  // Runs at each start, while the launcher waits for it: the place to look at the files.
  std::function<void(const StartCall&)> on_start;
};

}  // namespace fnrx::test
