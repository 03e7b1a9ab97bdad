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
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = "skip: no private mount namespace here";
    } else {
      try {
        report = body();
      } catch (const std::exception& e) {
        report = std::string("exception: ") + e.what();
      }
    }
    std::size_t done = 0;
    while (done < report.size()) {
      ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "isolated child crashed: " + report;
  return report;
}

inline bool IsSkip(const std::string& report) {
  return report.rfind("skip:", 0) == 0;
}

}  // namespace fnrx::test
