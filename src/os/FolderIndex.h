// SPDX-License-Identifier: GPL-3.0-or-later
// The names of one folder, read once and trusted for as long as the folder provably has not
// changed: a list of a hundred thousand maps and the look-up of each selected map's notes
// without regard to case share one reading instead of reading the folder at every step.
//
// Before the names are used, the folder is looked at (one stat, no reading of its names): the
// same device and inode, the same modification and change times, and a modification time older
// than the reading by more than a file system's clock step. Anything else (a file added,
// removed or renamed there by anyone, the launcher included; a folder replaced; a change too
// close to the reading to be told apart from it) reads the names anew.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/FileInfo.h"

namespace fnrx {

class FolderIndex {
 public:
  FolderIndex() = default;
  // A moved index keeps its names where they are; a copy could not, so there is none.
  FolderIndex(FolderIndex&&) = default;
  FolderIndex& operator=(FolderIndex&&) = default;
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;

  struct Entry {
    // The entry's name, held by the index (followed by a NUL there) until it reads again.
    std::string_view name() const { return std::string_view(data, size); }
    const char* data = nullptr;
    std::uint32_t size = 0;
    // The entry's own type as the folder tells it (a link is a link; unknown when it does not
    // say): DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...
    unsigned char type = 0;
  };

  // The names of the folder dir (an absolute path), read anew unless the ones held are still
  // the folder's. Raises the I/O error of a folder that cannot be opened or read (nothing is
  // then held).
  const std::vector<Entry>& EntriesOf(const std::string& dir);

  // As FindFile (FileInfo.h), for a path in the folder this index holds: the exact name first,
  // else the first entry, in the folder's order, whose name differs only in case; whether a
  // file (not a folder) is there. Answered from the held names while they are still the
  // folder's (an absent name then costs no call to the file system at all); a path in another
  // folder, or a folder that cannot be read, is asked of the file system as FindFile does.
  FoundFile Find(const std::string& path);

  // True when the names held are those of the folder dir now (the same folder, unchanged
  // since the reading): one stat, no reading.
  bool Holds(const std::string& dir);

  // Forgets the names held: the next use reads the folder.
  void Forget();

 private:
  void Read(const std::string& dir);

  std::string dir_;  // without trailing separators ("/" for the root); "" when nothing is held
  std::vector<char> names_;  // the entries' names, each followed by a NUL, in one block
  std::vector<Entry> entries_;
  // Makes slots_ from the entries, in one pass.
  void MakeTable();

  // The entries' places in an open-addressing table keyed by a hash of the name that ignores
  // ASCII case (place + 1; 0 is a free slot), in the folder's order along each probe sequence;
  // made after a few look-ups of a reading's names.
  std::vector<std::uint32_t> slots_;
  int scans_ = 0;  // look-ups made one by one since the reading
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  long long mtime_ns_ = 0;
  long long ctime_ns_ = 0;
  bool trusted_ = false;  // the reading came late enough after the last change to be trusted
};

}  // namespace fnrx
