// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the test suites: a temporary directory removed afterwards, whole-file
// reads and writes that bypass the code under test, and the message of an error raised.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace fnrx::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory's path, without a trailing separator.
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Restores the current directory on destruction.
class CurrentDirGuard {
 public:
  CurrentDirGuard();
  ~CurrentDirGuard();

 private:
  std::string saved_;
};

// Points XDG_STATE_HOME (where the launcher keeps its record of what it has out) at dir for
// the guard's life, so a test never reads or writes the user's own state folder.
class StateHomeGuard {
 public:
  explicit StateHomeGuard(const std::string& dir);
  ~StateHomeGuard();
  StateHomeGuard(const StateHomeGuard&) = delete;
  StateHomeGuard& operator=(const StateHomeGuard&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
// The type and permission bits of the entry at path itself (a link is not followed); 0 when
// there is none.
mode_t ModeOf(const std::string& path);
// size bytes of a pattern that differs from seed to seed, for file contents told apart.
std::string Pattern(std::size_t size, unsigned seed);
bool Exists(const std::string& path);
void MakeDir(const std::string& path);
// Sets a folder's modification time a minute back, as that of a folder nobody has changed
// lately (a folder changed a moment before it is read may change again unseen within the same
// time stamp, so its reading is not trusted for long); throws std::runtime_error on failure.
void AgeFolder(const std::string& dir);
void RemoveTree(const std::string& path);
// The names in a directory (hidden ones too, not "." and ".."), sorted.
std::vector<std::string> ListNames(const std::string& dir);
// The path of a fixture file below tests/fixtures.
std::string FixturePath(const std::string& relative);
// The path with every symbolic link resolved, as the file system reports it; throws
// std::runtime_error when it cannot be resolved.
std::string RealPath(const std::string& path);

// Runs body in a forked child and waits at most seconds for it: what body returns ("" when
// its checks held), "exception: ..." for an error that leaves it, or "timed out" when it has
// not ended by then (the child is then killed), so that a call that would hang fails a test
// instead of hanging it. The child's changes to files are seen by the caller; its memory is
// its own.
std::string RunBounded(const std::function<std::string()>& body, int seconds = 30);

// Every entry below dir (not following links), each with its kind, permission bits, inode,
// size, modification time and, for a regular file up to 16 MiB, its content: two descriptions are
// equal only when nothing in the tree changed, byte for byte and inode for inode.
std::string DescribeTree(const std::string& dir);

// The message of the error f raises (what the default error display shows), or if_none when
// it raises none.
std::string MessageOf(const std::function<void()>& f, const std::string& if_none = "");
// The message of the error f raises, or "(no error)".
std::string ErrorOf(const std::function<void()>& f);

// What bash prints for `printf %s WORDS` (words as shell text, pasted as they are): the bytes a
// shell reads back from quoted text. Throws when bash cannot be run.
std::string ShellReadsBack(const std::string& words);

}  // namespace fnrx::test
