// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionEnd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <iterator>
#include <stdexcept>

namespace fnrx {

namespace {

// [0]: written by the signal handler; [1]: read in the GUI thread.
int g_pipe[2] = {-1, -1};
// SIGTERM and SIGHUP end the desktop session; SIGINT is Ctrl-C in the terminal that started
// the launcher. Each ends it through the same shut-down.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_old[std::size(kSignals)];

extern "C" void OnTerminationSignal(int) {
  // Only async-signal-safe work here: one byte into the socket; a full socket already holds
  // enough bytes to wake the GUI thread.
  const int saved = errno;
  const char byte = 1;
  ssize_t written = write(g_pipe[0], &byte, 1);
  (void)written;
  errno = saved;
}

}  // namespace

SessionEnd::SessionEnd(QObject* parent) : QObject(parent) {
  if (g_pipe[0] >= 0) throw std::logic_error("SessionEnd exists already");
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
    throw std::runtime_error("Cannot watch for the end of the session");

  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_old[i]);

  notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(true); });
}

SessionEnd::~SessionEnd() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_old[i], nullptr);
  delete notifier_;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

bool SessionEnd::Received() {
  Drain(false);
  return received_;
}

void SessionEnd::Drain(bool notify) {
  char buf[64];
  ssize_t n;
  int count = 0;
  while ((n = read(g_pipe[1], buf, sizeof buf)) > 0) count += static_cast<int>(n);
  if (count == 0) return;
  received_ = true;
  if (notify) Q_EMIT Requested();
}

}  // namespace fnrx
