// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in programs that record how they were started (their path, working directory,
// arguments and, standing in for dosbox, the configuration file they were given), and a wait
// for the runs the launcher watches.
#pragma once

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "start/Run.h"
#include "start/RunWatch.h"
#include "start/StartPlan.h"

namespace fnrx::test {

// Records into the file named by $FNRX_TEST_RECORD: NUL-separated $0, the physical working
// directory and the arguments; after "-conf FILE" also FILE's bytes into $FNRX_TEST_RECORD.conf,
// and after a second "-conf FILE2" (a network game's) FILE2's into $FNRX_TEST_RECORD.conf2.
inline const char kRecordingScript[] =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$0\" \"$(pwd -P)\"; for a; do printf '%s\\0' \"$a\"; done; }"
    " > \"$FNRX_TEST_RECORD.tmp\"\n"
    "if [ \"$1\" = -conf ]; then cat \"$2\" > \"$FNRX_TEST_RECORD.conf\"; fi\n"
    "if [ \"$3\" = -conf ]; then cat \"$4\" > \"$FNRX_TEST_RECORD.conf2\"; fi\n"
    "mv \"$FNRX_TEST_RECORD.tmp\" \"$FNRX_TEST_RECORD\"\n";

struct StartRecord {
  std::string program;
  std::string dir;
  std::vector<std::string> args;
  std::string conf;
  std::string conf2;
};

// Waits (bounded) for the record at path and takes it away; nullopt when none came.
inline std::optional<StartRecord> TakeRecord(const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string bytes = ReadFile(path);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
    fields.push_back(bytes.substr(start, nul - start));
  ::unlink(path.c_str());
  StartRecord record;
  if (fields.size() < 2) return record;
  record.program = fields[0];
  record.dir = fields[1];
  record.args.assign(fields.begin() + 2, fields.end());
  if (Exists(path + ".conf")) {
    record.conf = ReadFile(path + ".conf");
    ::unlink((path + ".conf").c_str());
  }
  if (Exists(path + ".conf2")) {
    record.conf2 = ReadFile(path + ".conf2");
    ::unlink((path + ".conf2").c_str());
  }
  return record;
}

// The run the tests' starts are watched in (a launcher keeps a run per start; these tests look
// only at the watches). A run whose programs have all ended is replaced by a new one.
inline Run& TestRun() {
  static std::unique_ptr<Run> run;
  if (!run || run->Ended()) run = std::make_unique<Run>();
  return *run;
}

// Polls run until none of its watches may still report a failure (bounded); the failures
// they reported.
inline std::vector<std::string> AwaitRun(
    Run& run, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  std::vector<std::string> failures;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (std::string& f : run.Poll()) failures.push_back(std::move(f));
    if (!run.Watching() || std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return failures;
}

// AwaitRun for the tests' run.
inline std::vector<std::string> AwaitWatchedRuns(
    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  return AwaitRun(TestRun(), timeout);
}

}  // namespace fnrx::test
