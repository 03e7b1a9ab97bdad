// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/RunLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "os/IOError.h"
#include "os/Paths.h"
#include "os/UserDirs.h"

namespace fnrx {

namespace {

const char kLogSuffix[] = ".log";

// The tail's ring, used only in the forked supervisor of one start, which must not allocate
// (the parent may have held the allocator's lock in another thread at the fork). Each forked
// process has its own copy of it, so no two runs share it.
char g_ring[kRunLogTailBytes];

// The decimal digits of n into out (room for 20); their number. Async-signal-safe.
std::size_t Decimal(unsigned long long n, char* out) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

}  // namespace

BoundedLog::BoundedLog(int fd, char* ring, std::size_t ring_size, std::size_t head_size)
    : fd_(fd), ring_(ring), ring_size_(ring_size), head_size_(head_size) {}

bool BoundedLog::Write(const char* data, std::size_t size, std::size_t* at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(*at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    *at += static_cast<std::size_t>(n);
  }
  return true;
}

void BoundedLog::Add(const char* data, std::size_t size) {
  if (fd_ < 0) return;
  if (!head_closed_) {
    const std::size_t take = std::min(size, head_size_ - head_written_);
    const std::size_t before = head_written_;
    // A head that cannot be written (a full disk) takes nothing more: the rest goes to the
    // ring, and what was lost counts as skipped.
    if (!Write(data, take, &head_written_)) {
      head_closed_ = true;
      skipped_ += take - (head_written_ - before);
    }
    if (head_written_ == head_size_) head_closed_ = true;
    data += take;
    size -= take;
  }
  if (size == 0) return;
  if (ring_size_ == 0) {
    skipped_ += size;
    return;
  }
  // Only the last ring_size bytes of a long piece can stay.
  if (size > ring_size_) {
    skipped_ += size - ring_size_ + ring_used_;
    data += size - ring_size_;
    size = ring_size_;
    ring_start_ = 0;
    ring_used_ = 0;
  }
  for (std::size_t i = 0; i < size; ++i) {
    ring_[(ring_start_ + ring_used_) % ring_size_] = data[i];
    if (ring_used_ < ring_size_) {
      ++ring_used_;
    } else {
      ring_start_ = (ring_start_ + 1) % ring_size_;
      ++skipped_;
    }
  }
}

void BoundedLog::Flush(const char* trailer, std::size_t trailer_size) {
  if (fd_ < 0) return;
  std::size_t at = head_written_;
  if (skipped_ > 0) {
    char note[64];
    const char open[] = "\n... ";
    const char close[] = " bytes skipped ...\n";
    std::size_t n = 0;
    std::memcpy(note, open, sizeof open - 1);
    n += sizeof open - 1;
    n += Decimal(skipped_, note + n);
    std::memcpy(note + n, close, sizeof close - 1);
    n += sizeof close - 1;
    if (!Write(note, n, &at)) return;
  }
  const std::size_t first = std::min(ring_used_, ring_size_ - ring_start_);
  if (!Write(ring_ + ring_start_, first, &at)) return;
  if (!Write(ring_, ring_used_ - first, &at)) return;
  if (!Write(trailer, trailer_size, &at)) return;
  // What an earlier Flush wrote beyond this point is gone.
  while (::ftruncate(fd_, static_cast<off_t>(at)) != 0 && errno == EINTR) {
  }
}

char* RunLogRing() {
  return g_ring;
}

int OpenRunLogFolder(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return -1;
  try {
    ForceDirectories(dir);
  } catch (const EInOutError&) {
    return -1;
  }
  // The folder itself, never what a link there points at.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenNewRunLog(const std::string& dir, const std::string& prefix, std::size_t kept,
                  std::string* path) {
  const int dir_fd = OpenRunLogFolder(dir);
  if (dir_fd < 0) return -1;
  std::vector<std::string> logs;
  const int list_fd = ::dup(dir_fd);
  if (DIR* d = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > prefix.size() + sizeof kLogSuffix &&
          name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - (sizeof kLogSuffix - 1), std::string::npos, kLogSuffix) == 0)
        logs.push_back(name);
    }
    ::closedir(d);
  } else if (list_fd >= 0) {
    ::close(list_fd);
  }
  // The names begin with the time of their run, so they sort oldest first.
  std::sort(logs.begin(), logs.end());
  while (!logs.empty() && logs.size() >= kept) {
    ::unlinkat(dir_fd, logs.front().c_str(), 0);
    logs.erase(logs.begin());
  }
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm;
  ::localtime_r(&now.tv_sec, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, "%09ld", static_cast<long>(now.tv_nsec));
  const std::string name =
      prefix + stamp + "-" + nanos + "-" + std::to_string(::getpid()) + kLogSuffix;
  const int fd =
      ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(dir_fd);
  if (fd >= 0) *path = IncludeTrailingSeparator(dir) + name;
  return fd;
}

void CloseRunLog(int fd) {
  if (fd >= 0) ::close(fd);
}

bool RunLogHoldsOutput(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace fnrx
