// SPDX-License-Identifier: GPL-3.0-or-later
// Watching a started program for a while, without blocking: did it fail to start, did it end at
// once with an error, did DOSBox report a failure? The window polls the watched runs.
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

  // Reads what has arrived, never waiting. kQuiet and kFailed are final (the pipe is closed).
  State Poll();
  // The failure's text once Poll answered kFailed.
  const std::string& Message() const { return message_; }
  // Keeps companion alive while the run is watched; it is let go when the watch ends (the
  // program ended, or its watch time is over).
  void Keep(std::shared_ptr<void> companion) { companion_ = std::move(companion); }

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
  std::shared_ptr<void> companion_;
};

// The runs being watched: the system starter adds each start here; the window polls.
class RunWatches {
 public:
  void Add(std::unique_ptr<RunWatch> watch);
  // Polls every run; the failure texts of the runs that failed since the last call. Finished
  // runs are dropped.
  std::vector<std::string> Poll();
  bool Empty() const { return runs_.empty(); }
  // How many runs were added so far, and RunWatch::Keep for the run added last.
  std::size_t AddedCount() const { return added_; }
  void KeepWithLatest(std::shared_ptr<void> companion);

 private:
  std::vector<std::unique_ptr<RunWatch>> runs_;
  std::size_t added_ = 0;
};

RunWatches& WatchedRuns();

// How long a program started directly (or through Wine) is watched, in seconds (5 unless set).
double RunWatchSeconds();
void SetRunWatchSeconds(double seconds);

// The monotonic clock in seconds.
double MonotonicSeconds();

}  // namespace fnrx
