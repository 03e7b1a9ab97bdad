// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/TerminationSignals.h"

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>

namespace fnrx {

namespace {

// [0]: written by the signal handler; [1]: read by the event loop. The handler may run on any
// thread, so the descriptors are atomic (lock-free, hence safe in a handler), and the handlers
// at work are counted: the release closes the writing end only once none of them can still
// write into it (or into a descriptor that took its number afterwards).
std::atomic<int> g_pipe[2] = {-1, -1};
std::atomic<int> g_handlers_running{0};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_old[std::size(kSignals)];

extern "C" void OnTerminationSignal(int) {
  // Only async-signal-safe work here: one byte into the socket; a full socket already holds
  // enough bytes to wake the event loop.
  const int saved = errno;
  ++g_handlers_running;
  const int fd = g_pipe[0].load();
  if (fd >= 0) {
    const char byte = 1;
    ssize_t written = write(fd, &byte, 1);
    (void)written;
  }
  --g_handlers_running;
  errno = saved;
}

}  // namespace

bool CatchingTerminationSignals() {
  return g_pipe[0] >= 0;
}

int CatchTerminationSignals() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return -1;
  g_pipe[0] = fds[0];
  g_pipe[1] = fds[1];
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_old[i]);
  return g_pipe[1];
}

void ReleaseTerminationSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_old[i], nullptr);
  const int writing = g_pipe[0].exchange(-1);
  // A handler that began before the exchange may still write; one that begins after finds -1.
  while (g_handlers_running.load() != 0) sched_yield();
  close(writing);
  close(g_pipe[1].exchange(-1));
}

int TakeTerminationSignals() {
  char buf[64];
  ssize_t n;
  int count = 0;
  while ((n = read(g_pipe[1], buf, sizeof buf)) > 0) count += static_cast<int>(n);
  return count;
}

}  // namespace fnrx
