// SPDX-License-Identifier: GPL-3.0-or-later
#include "start/RunWatch.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "dosfiles/TextFile.h"
#include "os/RunLog.h"

namespace fnrx {

namespace {

// What DOSBox prints when it cannot go on. Its warnings (a value of the player's configuration
// it does not know and replaces by its default, an audio device it cannot open) are no
// failure: the session goes on.
const char* const kDosBoxFailureMarks[] = {"Exit to error"};
// Lines the launcher's own [autoexec] lines write into the report when all went well.
const char* const kDosSessionSuccessMarks[] = {" is mounted as "};

// A program's output in lines, without the CRs and NULs a DOS program leaves at their ends.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines = SplitLfLines(text);
  for (std::string& line : lines)
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
  return lines;
}

bool Contains(const std::string& line, const char* mark) {
  return line.find(mark) != std::string::npos;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

}  // namespace

double MonotonicSeconds() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

std::string LastLines(const std::string& text, std::size_t max_lines, std::size_t max_bytes) {
  std::vector<std::string> lines = SplitLines(text);
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos)
    lines.pop_back();
  std::string out;
  std::size_t taken = 0;
  for (std::size_t i = lines.size(); i-- > 0 && taken < max_lines; ++taken) {
    const std::string& line = lines[i];
    const std::size_t need = line.size() + (out.empty() ? 0 : 1);
    if (out.size() + need > max_bytes) {
      // The oldest line that fits only in part keeps its end.
      if (out.empty()) out = line.substr(line.size() - max_bytes);
      break;
    }
    out = out.empty() ? line : line + "\n" + out;
  }
  return out;
}

std::string RunFailureText(const SpawnReport& report, const std::string& what, bool dosbox,
                           const std::string& log_path) {
  const std::string head = "The start of\n" + what + "\n";
  const std::string log =
      log_path.empty() ? std::string() : " (the whole output is in " + log_path + ")";
  switch (report.kind) {
    case SpawnReport::Kind::kExecFailed:
      return head + "failed: " + ErrnoText(report.value);
    case SpawnReport::Kind::kChdirFailed:
      return head + "failed in its working directory: " + ErrnoText(report.value);
    case SpawnReport::Kind::kNoProcess:
      return head + "failed: no process could be created: " + ErrnoText(report.value);
    case SpawnReport::Kind::kExited:
      break;
  }
  std::string how;
  const ProgramEnd end = DecodeWaitStatus(report.value);
  if (end.by_signal) {
    how = "ended by the signal " + std::to_string(end.signal_number) +
          (end.signal_name.empty() ? std::string() : " (" + end.signal_name + ")");
  } else if (end.exited && end.exit_status != 0) {
    how = "ended with the exit status " + std::to_string(end.exit_status);
  }
  std::string lines;
  if (dosbox) {
    // What the session's own lines reported (a folder it could not mount, a program DOS did
    // not find), then what DOSBox itself said of a failure.
    std::string found;
    for (const std::string& line : SplitLines(report.report)) {
      bool success = line.find_first_not_of(" \t") == std::string::npos;
      for (const char* mark : kDosSessionSuccessMarks) success = success || Contains(line, mark);
      if (!success) found += line + "\n";
    }
    for (const std::string& line : SplitLines(report.output))
      for (const char* mark : kDosBoxFailureMarks)
        if (Contains(line, mark)) {
          found += line + "\n";
          break;
        }
    if (how.empty() && found.empty()) return std::string();
    lines = LastLines(found.empty() ? report.output : found);
    if (how.empty()) how = "failed in DOSBox";
  } else {
    if (how.empty()) return std::string();
    lines = LastLines(report.output);
  }
  return head + how + log + (lines.empty() ? std::string() : ":\n" + lines);
}

RunWatch::RunWatch(int fd, std::string what, double seconds, bool dosbox, std::string log_path)
    : fd_(fd),
      what_(std::move(what)),
      deadline_(seconds < 0 ? -1.0 : MonotonicSeconds() + seconds),
      dosbox_(dosbox),
      log_path_(std::move(log_path)) {}

RunWatch::~RunWatch() {
  Close();
}

void RunWatch::Close() {
  CloseSpawnPipe(fd_);
  fd_ = -1;
}

RunWatch::State RunWatch::Poll() {
  if (fd_ < 0) return state_;
  char buf[4096];
  for (;;) {
    const long n = ReadSpawnPipe(fd_, buf, sizeof buf);
    if (n > 0) {
      // A report is small; more than that is not one.
      if (bytes_.size() < 2 * sizeof buf) bytes_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0) {
      // Still running after the watch: it started. The pipe tells on when it ends.
      if (state_ == State::kWatching && deadline_ >= 0 && MonotonicSeconds() >= deadline_)
        state_ = State::kQuiet;
      return state_;
    }
    break;  // the end of the pipe (or an error): the report is complete
  }
  Close();
  // A verdict given when the watch time was over stands.
  if (state_ != State::kWatching) return state_;
  SpawnReport report;
  if (!DecodeSpawnReport(bytes_, &report)) {
    state_ = State::kQuiet;  // the supervisor went away without a word: nothing to tell
    return state_;
  }
  // A log that holds nothing (a full disk) is not worth naming.
  message_ = RunFailureText(report, what_, dosbox_,
                            RunLogHoldsOutput(log_path_) ? log_path_ : std::string());
  state_ = message_.empty() ? State::kQuiet : State::kFailed;
  return state_;
}

}  // namespace fnrx
