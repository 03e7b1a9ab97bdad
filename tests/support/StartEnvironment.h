// SPDX-License-Identifier: GPL-3.0-or-later
// A start planned with the test process's environment (read as the program entry reads it) and
// handed to a starter: what a click does, without a launcher.
#pragma once

#include <string>

#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx::test {

// The plan of file with params in dir for network, with the test process's environment.
inline StartPlan TestPlan(const std::string& file, const std::string& params,
                          const std::string& dir, const DosNetworkChoice& network = {}) {
  return PlanStart(file, params, dir, network, StartEnvironmentOfProcess());
}

// Plans the start and hands the plan to starter, as the launcher does.
inline void PlanAndStart(ProgramStarter& starter, const std::string& file,
                         const std::string& params, const std::string& dir,
                         const DosNetworkChoice& network, Run& run) {
  starter.Start(TestPlan(file, params, dir, network), run);
}

// Plans the start and hands it to a system starter that watches for watch_seconds.
inline void SystemStart(const std::string& file, const std::string& params, const std::string& dir,
                        const DosNetworkChoice& network, Run& run,
                        double watch_seconds = kRunWatchSeconds) {
  SystemStarter starter(watch_seconds);
  starter.Start(TestPlan(file, params, dir, network), run);
}

// True when the test process's PATH has a DOSBox.
inline bool DosBoxInstalled() {
  return !FindOnPath("dosbox", StartEnvironmentOfProcess().path).empty();
}

}  // namespace fnrx::test
