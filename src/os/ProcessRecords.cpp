// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/ProcessRecords.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "os/DirectoryList.h"

namespace fnrx {

// Names one file per process by appending the decimal pid to a folder and prefix, then reads that
// pid back out of a directory listing and probes it with signal 0 to tell which files outlived
// their process.
std::string OwnProcessRecord(const std::string& folder, const std::string& prefix) {
  return folder + prefix + std::to_string(static_cast<long>(::getpid()));
}

std::vector<std::string> RecordsOfEndedProcesses(const std::string& folder,
                                                 const std::string& prefix) {
  std::vector<std::string> ended;
  DirectoryListing listing;
  if (folder.empty() || !ListDirectory(folder, 4096, &listing)) return ended;
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.kind != DirectoryEntry::Kind::kRegularFile) continue;
    if (entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = entry.name.substr(prefix.size());
    // Nine digits cap the value at 999999999, which fits a 32-bit pid_t. A longer number could
    // turn negative in the cast below, and kill would take that as a process group.
    if (digits.empty() || digits.size() > 9) continue;
    long pid = 0;
    bool number = true;
    for (char c : digits) {
      if (c < '0' || c > '9')
        number = false;
      else
        pid = pid * 10 + (c - '0');
    }
    if (!number || pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    // EPERM: it runs, as another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ended.push_back(folder + entry.name);
  }
  return ended;
}

}  // namespace fnrx
