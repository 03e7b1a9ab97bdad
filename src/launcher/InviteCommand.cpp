// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/InviteCommand.h"

#include <mutex>

#include "netplay/DosNetwork.h"
#include "os/TerminationSignals.h"
#include "os/UdpSocket.h"

namespace fnrx {

namespace {

// Checks the arguments, then hands the ports to a mapping set and waits twice: first for the
// router's report or a signal, then for a signal alone. The report arrives in a callback, which
// fills mutex-guarded locals and wakes the first wait. Signals are caught before the mapping
// starts and released only after it has stopped, so they stay caught during the removal.
constexpr const char kUsage[] = "usage: fnrx32 --invite ipx|serial PORT\n";

SteadyTime Never() {
  return std::chrono::steady_clock::now() + std::chrono::hours(24 * 365);
}

}  // namespace

int InviteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const PortMappingConfig& config) {
  if (args.size() != 2 || (args[0] != "ipx" && args[0] != "serial")) {
    err << kUsage;
    return 2;
  }
  unsigned long port = 0;
  // The length and digit tests run first, so stoul sees one to five digits: it cannot throw, and
  // even 99999 fits.
  if (args[1].empty() || args[1].size() > 5 ||
      args[1].find_first_not_of("0123456789") != std::string::npos ||
      !IsValidNetworkPort(port = std::stoul(args[1]))) {
    err << "The port must be a number from 1 to 65535.\n" << kUsage;
    return 2;
  }
  // What a killed launcher or invite left on the router goes first.
  if (!config.record_folder.empty()) RemoveLeftoverMappings(config.record_folder);

  const int signals = CatchTerminationSignals();
  // Declared outside the block below because the callback refers to these locals: the set is
  // destroyed before them.
  Waker answered;
  std::mutex mutex;
  RouterReport first;
  bool have = false;
  int status = 1;
  {
    PortMappingSet set(HostedGamePorts(args[0] == "ipx", static_cast<unsigned>(port)), config,
                       [&](const RouterReport& report) {
                         std::lock_guard<std::mutex> lock(mutex);
                         // The first report decides; later ones are dropped.
                         if (have) return;
                         first = report;
                         have = true;
                         answered.Wake();
                       });
    set.Start();
    // The result is an index into this list: 1 means the waker, 0 a signal.
    const int which = WaitForReadable({signals, answered.ReadFd()}, Never());
    RouterReport report;
    bool got;
    {
      std::lock_guard<std::mutex> lock(mutex);
      report = first;
      got = have;
    }
    if (which != 1 || !got) {
      err << "Stopped before the router answered.\n";
    } else if (report.outcome != RouterReport::Outcome::kOpened) {
      err << report.message << "\n";
    } else {
      // Only the invite goes to out, flushed now because the next wait may be long.
      out << report.invite << std::endl;
      err << report.message << "\n"
          << "The forwarding stays until this command ends (Ctrl-C).\n";
      err.flush();
      WaitForReadable({signals}, Never());
      status = 0;
    }
    set.Stop();  // removes the forwardings before the exit
  }
  ReleaseTerminationSignals();
  return status;
}

}  // namespace fnrx
