// SPDX-License-Identifier: GPL-3.0-or-later
// Watching a started program for a while, without blocking: did it fail to start, did it end at
// once with an error, did DOSBox report a failure? And, after that, whether it still runs. The
// run that made the start (Run.h) polls its watches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/ProcessSpawn.h"

namespace fnrx {

// The most of a program's output an error message shows.
constexpr std::size_t kShownOutputLines = 20;
constexpr std::size_t kShownOutputBytes = 2048;

// The last lines of text: at most max_lines lines and max_bytes bytes, cut at a line start
// where that is possible; line ends CR LF or LF, blank lines at the end dropped.
std::string LastLines(const std::string& text, std::size_t max_lines = kShownOutputLines,
                      std::size_t max_bytes = kShownOutputBytes);

// The failure a report tells of, as the player reads it, or "" when the run went well. what:
// the command that was started; dosbox: the program is DOSBox, whose own output and the
// report file of its session are looked at too; log_path: where its whole output is kept.
std::string RunFailureText(const SpawnReport& report, const std::string& what, bool dosbox,
                           const std::string& log_path);

class RunWatch {
 public:
  enum class State { kWatching, kQuiet, kFailed };

  // fd: the read end of SpawnWatched, owned from now on. seconds: how long a failure counts,
  // from now (negative: until the program ends). The rest as for RunFailureText.
  RunWatch(int fd, std::string what, double seconds, bool dosbox, std::string log_path);
  ~RunWatch();
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

  // Reads what has arrived, never waiting. kQuiet and kFailed are final verdicts; after a
  // kQuiet given because the watch time is over, the pipe stays open until the program ends.
  State Poll();
  // The verdict so far (as the last Poll answered).
  State Verdict() const { return state_; }
  // The failure's text once Poll answered kFailed.
  const std::string& Message() const { return message_; }
  // True once the program has ended (the pipe reached its end) or nothing can tell any more.
  bool Ended() const { return fd_ < 0; }

 private:
  void Close();

  int fd_;
  std::string what_;
  double deadline_;  // monotonic seconds; negative: none
  bool dosbox_;
  std::string log_path_;
  std::string bytes_;
  State state_ = State::kWatching;
  std::string message_;
};

// How long a program started directly (or through Wine) is watched, in seconds, unless its
// starter is given another time.
constexpr double kRunWatchSeconds = 5.0;

// The monotonic clock in seconds.
double MonotonicSeconds();

}  // namespace fnrx
