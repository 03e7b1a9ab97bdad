// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/FolderIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "os/IOError.h"
#include "os/NameIndex.h"
#include "os/Paths.h"
#include "os/Prefault.h"

namespace fnrx {

namespace {

// Longer than any file system's clock step: a folder changed this close before its reading
// may have changed again during it with the same time stamp.
constexpr long long kClockStepNs = 100LL * 1000 * 1000;

// Look-ups of a reading's names made one by one before a table of them is made.
constexpr int kScansBeforeTable = 4;

long long Ns(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::string FolderKey(std::string dir) {
  while (dir.size() > 1 && dir.back() == kPathSep) dir.pop_back();
  return dir;
}

}  // namespace

bool FolderIndex::Holds(const std::string& dir) {
  const std::string key = FolderKey(dir);
  if (!trusted_ || dir_.empty() || key != dir_) return false;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == device_ &&
         static_cast<std::uint64_t>(st.st_ino) == inode_ && Ns(st.st_mtim) == mtime_ns_ &&
         Ns(st.st_ctim) == ctime_ns_;
}

void FolderIndex::Read(const std::string& dir) {
  Forget();
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) RaiseErrno(errno);
  DIR* d = ::opendir(dir.c_str());
  if (!d) RaiseErrno(errno);
  // The names go into one block, each followed by its NUL, and their types into another (no
  // allocation for each name); the entries point into the block once it is whole. A folder
  // of a hundred thousand names is read without any record larger than it needs: the memory
  // a start-up first touches is most of what such a reading costs.
  std::vector<char> names;
  std::vector<unsigned char> types;
  // A folder's size tells roughly how much its names take (ext4: a little more than they do),
  // so that a large one is read without its block being copied as it grows.
  const std::size_t room = static_cast<std::size_t>(std::min<long long>(st.st_size, 64LL << 20));
  names.reserve(room);
  types.reserve(room / 24);
  // The names fill a good part of it (on ext4 somewhat less than half: the folder also keeps
  // each entry's record and its hash tree).
  PrefaultForWriting(names.data(), room / 3);
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      err = errno;
      break;
    }
    types.push_back(e->d_type);
    names.insert(names.end(), e->d_name, e->d_name + std::strlen(e->d_name) + 1);
  }
  ::closedir(d);
  if (err != 0) RaiseErrno(err);
  dir_ = dir;
  names_ = std::move(names);
  entries_.reserve(types.size());
  PrefaultForWriting(entries_.data(), types.size() * sizeof(Entry));
  const char* at = names_.data();
  for (const unsigned char type : types) {
    const std::size_t size = std::strlen(at);
    entries_.push_back(Entry{at, static_cast<std::uint32_t>(size), type});
    at += size + 1;
  }
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  mtime_ns_ = Ns(st.st_mtim);
  ctime_ns_ = Ns(st.st_ctim);
  trusted_ = mtime_ns_ < Ns(now) - kClockStepNs;
}

void FolderIndex::MakeTable() {
  std::size_t size = 16;
  while (size < 2 * entries_.size()) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t at = NameIndex::NameHash(entries_[i].name()) & (size - 1);
    while (slots_[at] != 0) at = (at + 1) & (size - 1);
    slots_[at] = static_cast<std::uint32_t>(i + 1);
  }
}

void FolderIndex::Forget() {
  dir_.clear();
  entries_.clear();
  names_.clear();
  slots_.clear();
  scans_ = 0;
  trusted_ = false;
}

const std::vector<FolderIndex::Entry>& FolderIndex::EntriesOf(const std::string& dir) {
  if (!Holds(dir)) Read(FolderKey(dir));
  return entries_;
}

FoundFile FolderIndex::Find(const std::string& path) {
  const std::string dir = FolderKey(ExtractFilePath(path));
  const std::string name = ExtractFileName(path);
  if (path.empty() || dir.empty() || name.empty() || name == "." || name == ".." ||
      dir[0] != kPathSep)
    return FindFile(path);
  if (!Holds(dir)) {
    try {
      Read(dir);
    } catch (const EInOutError&) {
      return FindFile(path);
    }
  }
  FoundFile found;
  found.path = path;
  // A few look-ups after a reading go through the names one by one (start-up looks up one
  // map's notes); the table pays for its making only once the player selects map after map.
  // The exact name ends the search; else it gives the first entry, in the folder's order,
  // whose name differs only in case.
  const Entry* match = nullptr;
  const auto exact = [&](const Entry& e) {
    if (e.size != name.size()) return false;
    if (e.name() == name) {
      match = &e;
      return true;
    }
    if (!match && EqualIgnoringCase(e.name(), name)) match = &e;
    return false;
  };
  if (slots_.empty() && ++scans_ <= kScansBeforeTable) {
    for (const Entry& e : entries_)
      if (exact(e)) break;
  } else {
    if (slots_.empty()) MakeTable();
    // Names alike but for case share a hash, so they lie along one probe sequence in the
    // folder's order.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = NameIndex::NameHash(name) & mask; slots_[at] != 0; at = (at + 1) & mask)
      if (exact(entries_[slots_[at] - 1])) break;
  }
  if (!match) return found;
  found.path = ExtractFilePath(path) + std::string(match->name());
  if (match->type == DT_REG) {
    found.exists = true;
  } else if (match->type != DT_DIR) {
    struct stat st;
    found.exists = ::stat(found.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  return found;
}

}  // namespace fnrx
