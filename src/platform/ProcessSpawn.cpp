#include "platform/ProcessSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace fnrx {

namespace {

// In the forked child that leaves the launcher: the defaults for every signal and an empty
// mask (both are inherited through exec, and a supervisor that inherited an ignored SIGCHLD
// could not wait), standard streams on /dev/null and no other descriptor of the launcher's
// (files, a window system's socket, a test runner's pipe). Async-signal-safe calls only.
void DetachFromLauncher(int max_fd) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    if (null_fd > 2) ::close(null_fd);
  }
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < max_fd; ++fd) ::close(fd);
  }
}

// Becomes the program: argv[0] run in dir (unchanged when empty). Async-signal-safe calls only.
[[noreturn]] void ExecProgram(char* const* argv, const char* dir) {
  if (dir[0] != '\0' && ::chdir(dir) != 0) ::_exit(127);
  ::execve(argv[0], argv, environ);
  ::_exit(127);
}

// The prelude's verdict: nothing when the program may start; otherwise its message on fd 2,
// the clean-up, and the supervisor's end with status 1. Async-signal-safe calls only.
void RunPrelude(BeforeProgram prelude, const void* prelude_arg, AfterProgram after,
                const char* arg) {
  if (!prelude) return;
  const char* message = prelude(prelude_arg);
  if (!message) return;
  std::size_t length = 0;
  while (message[length] != '\0') ++length;
  while (length > 0) {
    const ssize_t n = ::write(2, message, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message += n;
    length -= static_cast<std::size_t>(n);
  }
  while (::write(2, "\n", 1) < 0 && errno == EINTR) {
  }
  after(arg);
  ::_exit(1);
}

// The supervisor: runs the program in a child, waits for it, then calls after(arg).
// Async-signal-safe calls only.
[[noreturn]] void Supervise(char* const* argv, const char* dir, AfterProgram after, const char* arg,
                            BeforeProgram prelude, const void* prelude_arg) {
  RunPrelude(prelude, prelude_arg, after, arg);
  const pid_t program = ::fork();
  if (program == 0) ExecProgram(argv, dir);
  if (program > 0) {
    int status;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
  }
  after(arg);
  ::_exit(0);
}

// Starts the program detached, under a supervisor when after is given.
bool Spawn(const std::string& path, const std::vector<std::string>& args, const std::string& dir,
           AfterProgram after, const char* arg, BeforeProgram prelude, const void* prelude_arg) {
  // Everything the children need is prepared here: after fork only async-signal-safe calls
  // are allowed, and the launcher may have other threads.
  std::vector<std::string> strings;
  strings.reserve(args.size() + 1);
  strings.push_back(path);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char* workdir = dir.c_str();

  int max_fd = 1024;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    max_fd = static_cast<int>(rl.rlim_cur < 65536 ? rl.rlim_cur : 65536);

  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    // The intermediate process: a new session, then the program (or its supervisor) in a
    // child of its own, then gone at once so that the child is adopted by the system, which
    // reaps it.
    ::setsid();
    const pid_t child = ::fork();
    if (child != 0) ::_exit(child < 0 ? 1 : 0);
    DetachFromLauncher(max_fd);
    if (after) Supervise(argv.data(), workdir, after, arg, prelude, prelude_arg);
    ExecProgram(argv.data(), workdir);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return true;  // reaped elsewhere (SIGCHLD ignored): it did run
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool SpawnDetached(const std::string& path, const std::vector<std::string>& args,
                   const std::string& dir) {
  return Spawn(path, args, dir, nullptr, nullptr, nullptr, nullptr);
}

bool SpawnSupervised(const std::string& path, const std::vector<std::string>& args,
                     const std::string& dir, AfterProgram after, const char* arg) {
  return Spawn(path, args, dir, after, arg, nullptr, nullptr);
}

bool SpawnSupervised(const std::string& path, const std::vector<std::string>& args,
                     const std::string& dir, AfterProgram after, const char* arg,
                     BeforeProgram prelude, const void* prelude_arg) {
  return Spawn(path, args, dir, after, arg, prelude, prelude_arg);
}

}  // namespace fnrx
