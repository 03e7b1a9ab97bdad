// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a directory's entries with bounds, for searches through folders the launcher did not
// make (the player's home): opened without blocking, never anything but a directory, and never
// more entries than asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fnrx {

struct DirectoryEntry {
  enum class Kind { kDirectory, kRegularFile, kOther };
  std::string name;
  Kind kind = Kind::kOther;  // of what a link points at; a dangling link is kOther
};

struct DirectoryListing {
  // The directory's identity, so that a search can tell a folder it reached twice.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::vector<DirectoryEntry> entries;  // in directory order, without "." and ".."
  bool complete = true;                 // false: max_entries were read and more were left
};

// Reads at most max_entries entries of the directory dir into *listing. Nothing but a directory
// is opened (a FIFO or a device under that name is refused before it is opened, so the call
// cannot block). False, and nothing raised, when dir is not a directory that can be read.
bool ListDirectory(const std::string& dir, std::size_t max_entries, DirectoryListing* listing);

}  // namespace fnrx
