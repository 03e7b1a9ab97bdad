// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/FolderIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

// Longer than any file system's clock step: a folder changed this close before its reading
// may have changed again during it with the same time stamp.
constexpr long long kClockStepNs = 100LL * 1000 * 1000;

long long Ns(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// FNV-1a over the upper-case spelling.
std::uint64_t CaseBlindHash(const std::string& name) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(UpperAscii(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string FolderKey(std::string dir) {
  while (dir.size() > 1 && dir.back() == kPathSep) dir.pop_back();
  return dir;
}

}  // namespace

bool FolderIndex::Holds(const std::string& dir) {
  if (!trusted_ || dir_.empty() || dir != dir_) return false;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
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
  std::vector<Entry> entries;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      err = errno;
      break;
    }
    entries.push_back(Entry{e->d_name, e->d_type});
  }
  ::closedir(d);
  if (err != 0) RaiseErrno(err);
  dir_ = dir;
  entries_ = std::move(entries);
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  mtime_ns_ = Ns(st.st_mtim);
  ctime_ns_ = Ns(st.st_ctim);
  trusted_ = mtime_ns_ < Ns(now) - kClockStepNs;
}

void FolderIndex::Forget() {
  dir_.clear();
  entries_.clear();
  by_hash_.clear();
  trusted_ = false;
}

const std::vector<FolderIndex::Entry>& FolderIndex::EntriesOf(const std::string& dir) {
  const std::string key = FolderKey(dir);
  if (!Holds(key)) Read(key);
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
  if (by_hash_.empty() && !entries_.empty()) {
    by_hash_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
      by_hash_.emplace_back(CaseBlindHash(entries_[i].name), static_cast<std::uint32_t>(i));
    std::sort(by_hash_.begin(), by_hash_.end());
  }
  // The exact name, else the first entry in the folder's order that differs only in case.
  const Entry* match = nullptr;
  const std::uint64_t hash = CaseBlindHash(name);
  for (auto at = std::lower_bound(by_hash_.begin(), by_hash_.end(),
                                  std::make_pair(hash, std::uint32_t{0}));
       at != by_hash_.end() && at->first == hash; ++at) {
    const Entry& e = entries_[at->second];
    if (e.name == name) {
      match = &e;
      break;
    }
    if (!match && EqualIgnoringCase(e.name, name)) match = &e;
  }
  if (!match) return found;
  found.path = ExtractFilePath(path) + match->name;
  if (match->type == DT_REG) {
    found.exists = true;
  } else if (match->type != DT_DIR) {
    struct stat st;
    found.exists = ::stat(found.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  return found;
}

}  // namespace fnrx
