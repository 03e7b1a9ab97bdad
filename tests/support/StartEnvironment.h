// SPDX-License-Identifier: GPL-3.0-or-later
// The test process's environment as a start takes it (as the program entry reads it), and a
// start planned with it and handed to a starter: what a click does, without a launcher.
#pragma once

#include <cstdlib>
#include <string>

#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx::test {

inline StartEnvironment TestStartEnvironment() {
  const auto value = [](const char* name) {
    const char* text = std::getenv(name);
    return text ? std::string(text) : std::string();
  };
  StartEnvironment env;
  env.home = value("HOME");
  env.path = std::getenv("PATH") ? value("PATH") : "/usr/local/bin:/usr/bin:/bin";
  env.tmpdir = value("TMPDIR");
  return env;
}

// The plan of file with params in dir for network, with the test process's environment.
inline StartPlan TestPlan(const std::string& file, const std::string& params,
                          const std::string& dir, const DosNetworkChoice& network = {}) {
  return PlanStart(file, params, dir, network, TestStartEnvironment());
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
  return !FindOnPath("dosbox", TestStartEnvironment().path).empty();
}

}  // namespace fnrx::test
