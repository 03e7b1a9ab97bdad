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

// Runs in the started program's process, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecInChild(const char* path, char* const* argv, const char* dir, int max_fd) {
  // Dispositions and the mask are inherited through exec; the program gets the defaults, not
  // whatever the launcher (or a test) chose to ignore or block.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (dir[0] != '\0' && ::chdir(dir) != 0) ::_exit(127);

  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    if (null_fd > 2) ::close(null_fd);
  }
  // Nothing of the launcher's (files, sockets of the window system) goes with the program.
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < max_fd; ++fd) ::close(fd);
  }

  ::execve(path, argv, environ);
  ::_exit(127);
}

}  // namespace

bool SpawnDetached(const std::string& path, const std::vector<std::string>& args,
                   const std::string& dir) {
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

  int max_fd = 1024;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    max_fd = static_cast<int>(rl.rlim_cur < 65536 ? rl.rlim_cur : 65536);

  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    // The intermediate process: a new session, then the program in a child of its own, then
    // gone at once so that the program is adopted by the system, which reaps it.
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) ExecInChild(argv[0], argv.data(), dir.c_str(), max_fd);
    ::_exit(program < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return true;  // reaped elsewhere (SIGCHLD ignored): it did run
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fnrx
