// SPDX-License-Identifier: GPL-3.0-or-later
// Small records a process keeps about what it asked others for, one file per process named by
// its id, so that a later process can find the records of processes that ended without
// cleaning up (a kill, a crash) and leave alone those of processes still running.
#pragma once

#include <string>
#include <vector>

namespace fnrx {

// This process's record file in folder (with a trailing separator): folder + prefix + its id.
std::string OwnProcessRecord(const std::string& folder, const std::string& prefix);

// The record files prefix<id> in folder whose process no longer runs (never this process's).
std::vector<std::string> RecordsOfEndedProcesses(const std::string& folder,
                                                 const std::string& prefix);

}  // namespace fnrx
