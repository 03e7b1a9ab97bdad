// Handle-based file access for the block copy of FmxUtils: open, read, write and close by
// result rather than by error, plus the identity tests the copy needs (is the target the
// source itself, is the path still the file this copy created) and the final replacement of a
// file by a finished scratch file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fnrx {

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens an existing file for reading (found without regard to case when no exact match
  // exists). A directory does not open. On failure the handle stays closed and Error() tells
  // the I/O error code.
  static FileHandle OpenForReading(const std::string& path);
  // Opens path for reading and writing, creating it when it is missing; an existing file is
  // neither truncated nor replaced yet (see Truncate). A directory, or an existing file
  // without the owner's write permission, does not open (code 5).
  static FileHandle OpenForWriting(const std::string& path);

  // Creates a new, empty scratch file with a unique hidden name in the directory of target,
  // for a file that is to take target's place once it is complete.
  static FileHandle CreateScratchBeside(const std::string& target);

  bool IsOpen() const { return fd_ >= 0; }
  // The I/O error code of the last failed call (0 when none failed).
  int Error() const { return error_; }
  // True when OpenForWriting created the file.
  bool Created() const { return created_; }
  bool IsRegularFile() const;
  // True when both handles are open on the same file (same device and inode).
  bool SameFileAs(const FileHandle& other) const;

  // Cuts the file to zero length.
  bool Truncate();
  // Reads up to size bytes; fewer only at the end of the file. -1 on failure.
  std::ptrdiff_t Read(char* buf, std::size_t size);
  // Writes all size bytes; false on a failed or short write.
  bool WriteAll(const char* buf, std::size_t size);
  // Pushes the written data to the disk.
  bool Sync();
  // Closes the handle; false when the close reports a failure.
  bool Close();

  // The path the handle was opened by (after the lookup without regard to case).
  const std::string& Path() const { return path_; }
  // Removes the file this handle was opened on, when Path() still names that very file (the
  // handle may be closed by then). Never removes anything else.
  bool RemoveOwnFile() const;

 private:
  bool Fail(int err);
  void Remember();

  int fd_ = -1;
  std::string path_;
  int error_ = 0;
  bool created_ = false;
  uint64_t dev_ = 0;
  uint64_t ino_ = 0;
  unsigned mode_ = 0;
};

// Puts the finished file replacement in place of target in one atomic step: the
// replacement's data is synced, it takes target's permission bits (and owner where allowed),
// and it is renamed over target, so target is at every moment either the old or the new file.
// Raises the I/O error of a failed step; target then stays as it was.
void ReplaceWithFinishedFile(const std::string& replacement, const std::string& target);

}  // namespace fnrx
