// SPDX-License-Identifier: GPL-3.0-or-later
// The logs of watched starts: each keeps the first and the last part of a program's output
// within a fixed size and says how much it skipped between them; they live in a folder that
// is the player's own.
#pragma once

#include <cstddef>
#include <string>

namespace fnrx {

// The most a log holds, in bytes: its first part, a note of what was skipped, its last part
// and what the session reported at its end.
constexpr std::size_t kRunLogBytes = std::size_t{1} << 20;
constexpr std::size_t kRunLogHeadBytes = kRunLogBytes / 2;
// Room kept for the note and the session's report.
constexpr std::size_t kRunLogReserveBytes = 4096;
constexpr std::size_t kRunLogTailBytes = kRunLogBytes - kRunLogHeadBytes - kRunLogReserveBytes;

// A log written by a supervisor while its program runs. The first head_size bytes go into the
// file as they come; later ones into ring (ring_size bytes, the caller's memory), of which
// Flush writes what the ring holds after the head, with a note of the bytes that fell out of
// the ring. Async-signal-safe and without the heap: it lives in a forked child. fd -1: no log.
class BoundedLog {
 public:
  BoundedLog(int fd, char* ring, std::size_t ring_size, std::size_t head_size);

  void Add(const char* data, std::size_t size);
  // Brings the file up to date: the head, the note, the ring's bytes, then trailer (which a
  // later Flush replaces). It can be called again after more output was added.
  void Flush(const char* trailer, std::size_t trailer_size);

 private:
  bool Write(const char* data, std::size_t size, std::size_t* at);

  int fd_;
  char* ring_;
  std::size_t ring_size_;
  std::size_t head_size_;
  std::size_t head_written_ = 0;  // bytes of the head in the file
  bool head_closed_ = false;      // no more bytes go into the head
  std::size_t ring_start_ = 0;
  std::size_t ring_used_ = 0;
  unsigned long long skipped_ = 0;  // bytes neither in the head nor in the ring
};

// The ring of the supervisor's log (kRunLogTailBytes). Touched only in a supervisor.
char* RunLogRing();

// Opens the folder dir for the logs, making it (mode 0700, and the folders above it) when it
// is missing: an open descriptor of it, or -1 when it cannot be made or is not the player's
// own (a link, another user's, writable by group or others). A folder of the player's that
// others may read is made private.
int OpenRunLogFolder(const std::string& dir);

// A new log file in dir (see OpenRunLogFolder), named prefix, the time and ".log", after
// removing all but the newest kept - 1 older logs of that prefix; the descriptor and its path,
// or -1 when no log can be kept there.
int OpenNewRunLog(const std::string& dir, const std::string& prefix, std::size_t kept,
                  std::string* path);

// Closes a log opened by OpenNewRunLog (nothing for -1).
void CloseRunLog(int fd);
// True when the log at path holds something (a full disk leaves an empty one).
bool RunLogHoldsOutput(const std::string& path);

}  // namespace fnrx
