// SPDX-License-Identifier: GPL-3.0-or-later
// Ways to make writes fail in a test without touching anything outside it: a file-size limit
// for this process, and a child process with a private mount namespace, where a tiny file
// system can fill up or a directory can turn read-only. Used for full-disk and cross-device
// cases that a normal directory cannot produce.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

#include "TestSupport.h"

namespace fnrx::test {

// While it lives, no file of this process can grow beyond bytes: a write past the limit
// fails with EFBIG (SIGXFSZ is ignored meanwhile instead of ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ = {};
  sighandler_t old_handler_ = SIG_DFL;
};

// Mounts a fresh tmpfs of size_kib KiB on dir (inside the isolated child only).
inline bool MountTmpfs(const std::string& dir, int size_kib) {
  const std::string options = "size=" + std::to_string(size_kib) + "k";
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Makes dir read-only (inside the isolated child only), as a read-only mount of itself.
inline bool BindReadOnly(const std::string& dir) {
  return ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Runs body in a forked child whose mounts are its own. body returns "" when all its checks
// held, otherwise what went wrong; an exception that leaves it is reported as such. The result
// starts with "skip:" when this machine allows no mount namespace (the caller skips).
inline std::string RunIsolated(const std::function<std::string()>& body) {
  const std::string report = RunBounded(
      [&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return "skip: no private mount namespace here";
        return body();
      },
      120);
  const std::string crashed = "child ended abnormally: ";
  if (report.rfind(crashed, 0) == 0)
    return "isolated child crashed: " + report.substr(crashed.size());
  return report;
}

inline bool IsSkip(const std::string& report) {
  return report.rfind("skip:", 0) == 0;
}

}  // namespace fnrx::test
