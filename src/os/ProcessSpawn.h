// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program detached from the launcher: no shell, its own session, no inherited
// descriptors, never waited for and never left as a zombie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fnrx {

// What a supervisor does once its program has ended, given the argument of the start. It runs
// in a forked child of a process that may have other threads: async-signal-safe calls only,
// no heap.
using AfterProgram = void (*)(const char* arg);

// The most of a program's output a report carries: its last bytes.
constexpr std::size_t kReportTailBytes = 2048;

// Options of a watched start.
struct WatchedSpawn {
  AfterProgram after = nullptr;  // run last, whatever happened
  const char* after_arg = nullptr;
  // An open file that receives the program's output too (or -1): its first and last part
  // within kRunLogBytes (see BoundedLog), also what the program's children write after it ended.
  int log_fd = -1;
  // A file read once the program has ended (up to kReportTailBytes): what the program left
  // there goes into the report (and the log). Empty: none.
  std::string report_file;
};

// Starts the executable at path (argv[0] = path, then args) in the working directory dir
// (the launcher's own when empty) under a supervisor, detached: a short-lived intermediate
// process in a session of its own leaves the supervisor to the system, so neither becomes the
// launcher's zombie, and no descriptor of the launcher's is inherited. The program writes its
// standard output and error into a pipe that the supervisor keeps the last kReportTailBytes of.
// When the program has ended, or could not be started, the supervisor sends one report (see
// SpawnReport) through a pipe whose read end (non-blocking, close-on-exec) is returned; the
// pipe then reaches its end. The supervisor reads the output on until every writer of it has
// closed it. -1 (errno set, nothing started, after not called) when no
// supervisor could be created. The strings of options must stay valid until this returns.
int SpawnWatched(const std::string& path, const std::vector<std::string>& args,
                 const std::string& dir, const WatchedSpawn& options);

// The supervisor's report, as read back from the pipe of SpawnWatched.
struct SpawnReport {
  enum class Kind : int32_t {
    kExited = 1,       // value: the wait status
    kExecFailed = 2,   // value: errno of the exec
    kChdirFailed = 3,  // value: errno of changing into the working directory
    kNoProcess = 4,    // value: errno of the fork
  };
  Kind kind = Kind::kExited;
  int value = 0;
  std::string output;  // the last bytes of the program's output
  std::string report;  // the report file's text
};

// Decodes the bytes read from the pipe of SpawnWatched up to its end; false when they are
// not one complete report (the supervisor was killed).
bool DecodeSpawnReport(const std::string& bytes, SpawnReport* report);

// Reads from the pipe of SpawnWatched what is there: the number of bytes read, 0 at its end
// (or on an error), -1 when nothing is there yet.
long ReadSpawnPipe(int fd, char* buf, std::size_t size);
// Closes the pipe of SpawnWatched (nothing for -1).
void CloseSpawnPipe(int fd);

// How a program ended, as its wait status (SpawnReport::Kind::kExited) tells it.
struct ProgramEnd {
  bool by_signal = false;  // ended by the signal signal_number
  int signal_number = 0;
  std::string signal_name;  // the system's words for it ("" when it has none)
  bool exited = false;      // ended by itself, with exit_status
  int exit_status = 0;
};
ProgramEnd DecodeWaitStatus(int status);

}  // namespace fnrx
