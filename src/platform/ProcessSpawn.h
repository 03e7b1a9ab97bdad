// Starting a program detached from the launcher: no shell, its own session, standard streams
// on /dev/null, no inherited descriptors, never waited for and never left as a zombie.
#pragma once

#include <string>
#include <vector>

namespace fnrx {

// Starts the executable at path with argv[0] = path followed by args, in the working
// directory dir (the launcher's own when empty), and returns at once. The program is
// started from a short-lived intermediate process, so it is adopted by the system and never
// becomes the launcher's zombie. False only when no process could be created; whether the
// program itself could be run (a bad directory, a failed exec) is not reported.
bool SpawnDetached(const std::string& path, const std::vector<std::string>& args,
                   const std::string& dir);

}  // namespace fnrx
