// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/DirectoryList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace fnrx {

namespace {

DirectoryEntry::Kind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return DirectoryEntry::Kind::kDirectory;
  if (S_ISREG(mode)) return DirectoryEntry::Kind::kRegularFile;
  return DirectoryEntry::Kind::kOther;
}

}  // namespace

bool ListDirectory(const std::string& dir, std::size_t max_entries, DirectoryListing* listing) {
  *listing = DirectoryListing();
  if (dir.empty()) return false;
  // O_DIRECTORY refuses anything else before opening it; O_NONBLOCK is a second guard.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  listing->device = static_cast<std::uint64_t>(st.st_dev);
  listing->inode = static_cast<std::uint64_t>(st.st_ino);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (listing->entries.size() >= max_entries) {
      listing->complete = false;
      break;
    }
    DirectoryEntry entry;
    entry.name = e->d_name;
    if (e->d_type == DT_DIR) {
      entry.kind = DirectoryEntry::Kind::kDirectory;
    } else if (e->d_type == DT_REG) {
      entry.kind = DirectoryEntry::Kind::kRegularFile;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // What a link points at (stat opens nothing, so a FIFO there cannot block).
      struct stat target {};
      if (::fstatat(::dirfd(d), e->d_name, &target, 0) == 0) entry.kind = KindOf(target.st_mode);
    }
    listing->entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return true;
}

}  // namespace fnrx
