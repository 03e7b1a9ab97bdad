// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/ProcessSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/RunLog.h"

extern char** environ;

namespace fnrx {

namespace {

// Where a watched start's supervisor finds its two descriptors after leaving the launcher.
constexpr int kReportFd = 3;
constexpr int kLogFd = 4;

// The report's fixed part, as it travels through the pipe.
struct ReportHead {
  int32_t kind;
  int32_t value;
  uint32_t output_size;
  uint32_t report_size;
};

// In the forked child that leaves the launcher: the defaults for every signal and an empty
// mask (both are inherited through exec, and a supervisor that inherited an ignored SIGCHLD
// could not wait), standard streams on /dev/null and no other descriptor of the launcher's
// (files, a window system's socket, a test runner's pipe) above keep. Async-signal-safe calls
// only.
void DetachFromLauncher(int max_fd, int keep) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    if (null_fd > keep) ::close(null_fd);
  }
  if (::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) != 0) {
    for (int fd = keep + 1; fd < max_fd; ++fd) ::close(fd);
  }
}

// Writes all of size bytes, whatever the descriptor takes at a time. Async-signal-safe.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Becomes the program: argv[0] run in dir (unchanged when empty). A failure is written to
// fail_fd (when >= 0) as a tag byte and the errno. Async-signal-safe calls only.
[[noreturn]] void ExecProgram(char* const* argv, const char* dir, int fail_fd) {
  char msg[1 + sizeof(int)];
  if (dir[0] != '\0' && ::chdir(dir) != 0) {
    const int err = errno;
    msg[0] = 'c';
    std::memcpy(msg + 1, &err, sizeof err);
    if (fail_fd >= 0) WriteAll(fail_fd, msg, sizeof msg);
    ::_exit(127);
  }
  ::execve(argv[0], argv, environ);
  const int err = errno;
  msg[0] = 'e';
  std::memcpy(msg + 1, &err, sizeof err);
  if (fail_fd >= 0) WriteAll(fail_fd, msg, sizeof msg);
  ::_exit(127);
}

// The last bytes of a stream, in a ring of fixed size. No heap: it lives in a supervisor.
class Tail {
 public:
  void Add(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      buf_[(start_ + size_) % kReportTailBytes] = data[i];
      if (size_ < kReportTailBytes)
        ++size_;
      else
        start_ = (start_ + 1) % kReportTailBytes;
    }
  }
  // Copies the bytes in order into out (room for kReportTailBytes); their number.
  std::size_t CopyTo(char* out) const {
    for (std::size_t i = 0; i < size_; ++i) out[i] = buf_[(start_ + i) % kReportTailBytes];
    return size_;
  }

 private:
  char buf_[kReportTailBytes] = {};
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

// Sends the one report and closes the pipe.
void SendReport(SpawnReport::Kind kind, int value, const Tail* output, const char* report,
                std::size_t report_size) {
  // The launcher reads up to the pipe's end, so the report need not be one write.
  char msg[sizeof(ReportHead) + 2 * kReportTailBytes];
  std::size_t out_size = output ? output->CopyTo(msg + sizeof(ReportHead)) : 0;
  if (report_size > kReportTailBytes) report_size = kReportTailBytes;
  std::memcpy(msg + sizeof(ReportHead) + out_size, report, report_size);
  ReportHead head = {static_cast<int32_t>(kind), value, static_cast<uint32_t>(out_size),
                     static_cast<uint32_t>(report_size)};
  std::memcpy(msg, &head, sizeof head);
  WriteAll(kReportFd, msg, sizeof head + out_size + report_size);
  ::close(kReportFd);
}

// Reads up to size bytes of the file at path into buf; their number. Async-signal-safe.
std::size_t ReadSmallFile(const char* path, char* buf, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done;
}

// Sends the report, runs the step after the program and ends the supervisor.
[[noreturn]] void Finish(const WatchedSpawn& options, SpawnReport::Kind kind, int value,
                         const Tail* output, const char* report, std::size_t report_size) {
  SendReport(kind, value, output, report, report_size);
  if (options.after) options.after(options.after_arg);
  ::_exit(0);
}

// The supervisor of SpawnWatched. Its report pipe is kReportFd, the log (when there is one)
// kLogFd. Async-signal-safe calls only, no heap.
[[noreturn]] void Watch(char* const* argv, const char* dir, const WatchedSpawn& options,
                        bool has_log) {
  // The launcher may be gone when the report is sent.
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, nullptr);
  // However much the program writes, its log keeps only its first and last part.
  BoundedLog log(has_log ? kLogFd : -1, RunLogRing(), kRunLogTailBytes, kRunLogHeadBytes);

  int out[2], fail[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    Finish(options, SpawnReport::Kind::kNoProcess, errno, nullptr, "", 0);
  if (::pipe2(fail, O_CLOEXEC) != 0)
    Finish(options, SpawnReport::Kind::kNoProcess, errno, nullptr, "", 0);
  const pid_t program = ::fork();
  if (program < 0) Finish(options, SpawnReport::Kind::kNoProcess, errno, nullptr, "", 0);
  if (program == 0) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ExecProgram(argv, dir, fail[1]);
  }
  ::close(out[1]);
  ::close(fail[1]);

  // A started program closes the failure pipe by its exec; a failed one says why first.
  char msg[1 + sizeof(int)];
  std::size_t got = 0;
  while (got < sizeof msg) {
    const ssize_t n = ::read(fail[0], msg + got, sizeof msg - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fail[0]);
  if (got == sizeof msg) {
    int err;
    std::memcpy(&err, msg + 1, sizeof err);
    int status;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(out[0]);
    Finish(options,
           msg[0] == 'c' ? SpawnReport::Kind::kChdirFailed : SpawnReport::Kind::kExecFailed, err,
           nullptr, "", 0);
  }

  // Relay the output until the program has ended. Its own children may hold the pipe open
  // longer, so the end of the program, not of the pipe, ends the watch; the output is still
  // read after it, as long as anyone writes it.
  Tail tail;
  char buf[4096];
  int out_fd = out[0];
  ::fcntl(out_fd, F_SETFL, O_NONBLOCK);
  int status = 0;
  auto drain = [&] {
    for (;;) {
      const ssize_t n = ::read(out_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        ::close(out_fd);
        out_fd = -1;
      }
      if (n <= 0) return;
      tail.Add(buf, static_cast<std::size_t>(n));
      log.Add(buf, static_cast<std::size_t>(n));
    }
  };
  for (;;) {
    if (out_fd >= 0) {
      struct pollfd p = {out_fd, POLLIN, 0};
      ::poll(&p, 1, 200);
      drain();
    }
    const pid_t done = ::waitpid(program, &status, out_fd >= 0 ? WNOHANG : 0);
    if (done == program) break;
    if (done < 0 && errno != EINTR) break;
  }
  if (out_fd >= 0) drain();

  char report[kReportTailBytes];
  std::size_t report_size = 0;
  if (!options.report_file.empty())
    report_size = ReadSmallFile(options.report_file.c_str(), report, sizeof report);
  // The log is whole before the report tells of it.
  log.Flush(report, report_size);
  SendReport(SpawnReport::Kind::kExited, status, &tail, report, report_size);
  if (options.after) options.after(options.after_arg);

  // The program's children may still write: a closed pipe would kill them (SIGPIPE). What
  // they write goes on into the log until the last of them has closed the pipe.
  if (out_fd >= 0) {
    ::fcntl(out_fd, F_SETFL, 0);
    for (;;) {
      const ssize_t n = ::read(out_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      log.Add(buf, static_cast<std::size_t>(n));
    }
    ::close(out_fd);
    log.Flush(report, report_size);
  }
  ::_exit(0);
}

// The arguments as the children need them, prepared before the fork: after it only
// async-signal-safe calls are allowed, and the launcher may have other threads.
struct Argv {
  Argv(const std::string& path, const std::vector<std::string>& args) {
    strings.reserve(args.size() + 1);
    strings.push_back(path);
    strings.insert(strings.end(), args.begin(), args.end());
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  std::vector<std::string> strings;
  std::vector<char*> argv;
};

int MaxFd() {
  int max_fd = 1024;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    max_fd = static_cast<int>(rl.rlim_cur < 65536 ? rl.rlim_cur : 65536);
  return max_fd;
}

// Waits for the intermediate process; true when it made its child.
bool AwaitMiddle(pid_t middle) {
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return true;  // reaped elsewhere (SIGCHLD ignored): it did run
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int SpawnWatched(const std::string& path, const std::vector<std::string>& args,
                 const std::string& dir, const WatchedSpawn& options) {
  Argv argv(path, args);
  const char* workdir = dir.c_str();
  const int max_fd = MaxFd();
  const bool has_log = options.log_fd >= 0;

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = err;
    return -1;
  }
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::fork();
    if (child != 0) ::_exit(child < 0 ? 1 : 0);
    // The report pipe and the log move to their fixed places (above everything first, so
    // that neither overwrites the other), close-on-exec so the program has neither.
    const int report_fd = ::fcntl(report[1], F_DUPFD, 10);
    const int log_fd = has_log ? ::fcntl(options.log_fd, F_DUPFD, 10) : -1;
    ::dup2(report_fd, kReportFd);
    if (has_log) ::dup2(log_fd, kLogFd);
    DetachFromLauncher(max_fd, kLogFd);
    ::fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    if (has_log)
      ::fcntl(kLogFd, F_SETFD, FD_CLOEXEC);
    else
      ::close(kLogFd);
    Watch(argv.argv.data(), workdir, options, has_log);
  }
  ::close(report[1]);
  if (!AwaitMiddle(middle)) {
    ::close(report[0]);
    errno = EAGAIN;
    return -1;
  }
  ::fcntl(report[0], F_SETFL, O_NONBLOCK);
  return report[0];
}

bool DecodeSpawnReport(const std::string& bytes, SpawnReport* report) {
  ReportHead head;
  if (bytes.size() < sizeof head) return false;
  std::memcpy(&head, bytes.data(), sizeof head);
  if (head.output_size > kReportTailBytes || head.report_size > kReportTailBytes ||
      bytes.size() != sizeof head + head.output_size + head.report_size ||
      head.kind < static_cast<int32_t>(SpawnReport::Kind::kExited) ||
      head.kind > static_cast<int32_t>(SpawnReport::Kind::kNoProcess))
    return false;
  report->kind = static_cast<SpawnReport::Kind>(head.kind);
  report->value = head.value;
  report->output = bytes.substr(sizeof head, head.output_size);
  report->report = bytes.substr(sizeof head + head.output_size, head.report_size);
  return true;
}

long ReadSpawnPipe(int fd, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
  }
}

void CloseSpawnPipe(int fd) {
  if (fd >= 0) ::close(fd);
}

ProgramEnd DecodeWaitStatus(int status) {
  ProgramEnd end;
  if (WIFSIGNALED(status)) {
    end.by_signal = true;
    end.signal_number = WTERMSIG(status);
    if (const char* name = ::strsignal(end.signal_number)) end.signal_name = name;
  } else if (WIFEXITED(status)) {
    end.exited = true;
    end.exit_status = WEXITSTATUS(status);
  }
  return end;
}

}  // namespace fnrx
