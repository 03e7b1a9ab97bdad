// SPDX-License-Identifier: GPL-3.0-or-later
// Faults on real files for the robustness tests: a full disk, either as a small file system of
// the test's own (a tmpfs mounted in a private mount namespace of the test process) or as a
// file-size limit on the process; a read-only game directory (a read-only bind mount); and a
// snapshot of a directory tree that tells whether any file in it changed.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "TestSupport.h"

namespace fnrx::test {

// Moves the process into a mount namespace of its own (once); false where it may not mount.
// Mounts made afterwards are seen by this process only and vanish with it.
inline bool PrivateMountNamespace() {
  static const bool ok = [] {
    if (unshare(CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return ok;
}

// How a test makes the disk full.
enum class DiskFault {
  kSmallFileSystem,  // a tmpfs of a few pages, filled up to what the test leaves free
  kFileSizeLimit,    // RLIMIT_FSIZE: no file of this process grows past what is left free
};

inline const char* DiskFaultName(DiskFault f) {
  return f == DiskFault::kSmallFileSystem ? "SmallFileSystem" : "FileSizeLimit";
}

// A directory whose disk can be made full. With kSmallFileSystem it is the root of a tmpfs of
// its own; with kFileSizeLimit a plain temporary directory.
class FullableDisk {
 public:
  static constexpr std::size_t kPage = 4096;

  // Throws std::runtime_error when the fault cannot be made here (no mount permission).
  FullableDisk(DiskFault fault, std::size_t size_bytes) : fault_(fault), path_(dir_.Path()) {
    if (fault_ != DiskFault::kSmallFileSystem) return;
    if (!PrivateMountNamespace()) throw std::runtime_error("no private mount namespace");
    const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0755";
    if (mount("fnrx-small", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      throw std::runtime_error(std::string("mount tmpfs: ") + std::strerror(errno));
    mounted_ = true;
  }
  ~FullableDisk() {
    Free();
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  FullableDisk(const FullableDisk&) = delete;
  FullableDisk& operator=(const FullableDisk&) = delete;

  const std::string& Path() const { return path_; }

  // Makes the disk full, leaving room for about `leave` more bytes: on the small file system
  // a filler file takes all but `leave` (rounded down to whole pages); under the size limit
  // no file grows past `leave` bytes.
  void MakeFull(std::size_t leave = 0) {
    if (fault_ == DiskFault::kFileSizeLimit) {
      getrlimit(RLIMIT_FSIZE, &saved_limit_);
      old_sigxfsz_ = signal(SIGXFSZ, SIG_IGN);
      rlimit limit = saved_limit_;
      limit.rlim_cur = leave;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
      limited_ = true;
      return;
    }
    filler_ = path_ + "/.filler";
    int fd = open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the filler");
    static const char block[kPage] = {};
    off_t size = 0;
    for (;;) {
      ssize_t n = write(fd, block, sizeof block);
      if (n <= 0) break;
      size += n;
    }
    size -= static_cast<off_t>((leave / kPage) * kPage);
    if (size < 0 || ftruncate(fd, size) != 0) throw std::runtime_error("cannot size the filler");
    close(fd);
  }

  // Gives the space back.
  void Free() {
    if (limited_) {
      setrlimit(RLIMIT_FSIZE, &saved_limit_);
      signal(SIGXFSZ, old_sigxfsz_);
      limited_ = false;
    }
    if (!filler_.empty()) {
      unlink(filler_.c_str());
      filler_.clear();
    }
  }

 private:
  DiskFault fault_;
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  std::string filler_;
  bool limited_ = false;
  rlimit saved_limit_{};
  sighandler_t old_sigxfsz_ = SIG_DFL;
};

// Makes dir read-only for everyone, root included (a read-only bind mount of it in the test's
// own mount namespace), until destroyed.
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const std::string& dir) : dir_(dir) {
    if (!PrivateMountNamespace()) throw std::runtime_error("no private mount namespace");
    if (mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0)
      throw std::runtime_error("bind mount failed");
    if (mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      umount2(dir_.c_str(), MNT_DETACH);
      throw std::runtime_error("read-only remount failed");
    }
  }
  ~ReadOnlyMount() { umount2(dir_.c_str(), MNT_DETACH); }
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

 private:
  std::string dir_;
};

// Every entry below a directory with its kind and content: two snapshots compare equal when no
// file was added, removed or changed in any byte (or permission bit).
using TreeSnapshot = std::map<std::string, std::string>;

inline void SnapshotInto(const std::string& dir, const std::string& prefix, TreeSnapshot& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    const std::string mode = std::to_string(st.st_mode) + ":";
    if (S_ISDIR(st.st_mode)) {
      out[prefix + name + "/"] = mode;
      SnapshotInto(path, prefix + name + "/", out);
    } else if (S_ISREG(st.st_mode)) {
      out[prefix + name] = mode + ReadFile(path);
    } else {
      out[prefix + name] = mode;
    }
  }
  closedir(d);
}

inline TreeSnapshot Snapshot(const std::string& dir) {
  TreeSnapshot out;
  SnapshotInto(dir, "", out);
  return out;
}

// What differs between two snapshots, one entry a line, for a test's failure message.
inline std::string TreeDiff(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::string diff;
  for (const auto& [name, content] : before) {
    auto it = after.find(name);
    if (it == after.end())
      diff += "  removed: " + name + "\n";
    else if (it->second != content)
      diff += "  changed: " + name + "\n";
  }
  for (const auto& [name, content] : after)
    if (!before.count(name)) diff += "  added:   " + name + "\n";
  return diff;
}

}  // namespace fnrx::test
