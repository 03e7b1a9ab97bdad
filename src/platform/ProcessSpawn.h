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

// What a supervisor does once its program has ended, given the argument of the start. It runs
// in a forked child of a process that may have other threads: async-signal-safe calls only,
// no heap.
using AfterProgram = void (*)(const char* arg);

// Starts the program as SpawnDetached does, but under a supervisor: a process of the same
// detached kind that runs the program in a child of its own, waits for it to end (or to fail
// to start) and then calls after(arg). arg must stay valid until this returns. False (after
// never called) when no supervisor could be created.
bool SpawnSupervised(const std::string& path, const std::vector<std::string>& args,
                     const std::string& dir, AfterProgram after, const char* arg);

// ---- a check before the program --------------------------------------------------------------
// What a supervisor runs before it starts its program, given prelude_arg: nullptr when the
// program may start, else a NUL-terminated message (living in prelude_arg's data) why not. It
// runs in the supervisor: async-signal-safe calls only, no heap; it may take a few seconds,
// since the launcher does not wait for it.
using BeforeProgram = const char* (*)(const void* prelude_arg);

// SpawnSupervised with a check first: when prelude fails, the supervisor writes its message
// and a line end to its standard error (fd 2), calls after(arg) and exits with status 1,
// without starting the program. prelude_arg must stay valid until this returns.
bool SpawnSupervised(const std::string& path, const std::vector<std::string>& args,
                     const std::string& dir, AfterProgram after, const char* arg,
                     BeforeProgram prelude, const void* prelude_arg);

}  // namespace fnrx
