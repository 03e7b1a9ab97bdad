// SPDX-License-Identifier: GPL-3.0-or-later
// A program starter for tests: records every start instead of starting anything, and can look
// at the files at the moment of a start. Handed to the launcher under test (Launcher::UseStarter).
// It also records which plan object each check and each start was handed, so that a test can
// tell the plan started from the plan checked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx::test {

struct StartCall {
  std::string file;  // the plan's inputs: as the command named them
  std::string params;
  std::string dir;
  DosNetworkChoice network;
  const StartPlan* plan = nullptr;  // the object handed over (valid only during the start)
  std::string described;            // the plan as the preview describes it (DescribeStart)
};

class RecordingStarter : public ProgramStarter {
 public:
  RecordingStarter() = default;
  RecordingStarter(const RecordingStarter&) = delete;
  RecordingStarter& operator=(const RecordingStarter&) = delete;

  void Start(const StartPlan& plan, Run& run) override {
    (void)run;  // nothing is started, so nothing is watched
    calls.push_back({plan.from.file, plan.from.params, plan.from.dir, plan.from.network, &plan,
                     DescribeStart(plan)});
    if (on_start) on_start(calls.back());
  }
  std::string CannotStart(const StartPlan& plan) const override {
    checked.push_back(&plan);
    return std::string();
  }

  std::vector<StartCall> calls;
  // The plans the launcher asked about before its commands' first steps, in order.
  mutable std::vector<const StartPlan*> checked;
  // Runs at each start, while the launcher waits for it: the place to look at the files.
  std::function<void(const StartCall&)> on_start;
};

}  // namespace fnrx::test
