// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/NetworkStart.h"

#include "dosfiles/LauncherError.h"
#include "start/ProgramStarter.h"

namespace fnrx {

bool CheckNetworkBeforeStart(const CommandStart& start, const StartPlan& plan, MainView& view,
                             const HostResolver& resolve, DosNetworkChoice* use) {
  *use = start.network;
  if (!start.stop.empty() || use->mode == DosNetworkMode::kLocal) return true;
  // Only a DOS program gets network lines: the program as it will be by the time of the start.
  if (plan.kind != ProgramKind::kDos) return true;
  const DosNetworkPart& part = plan.network;

  if (part.host_port != 0) {
    const std::string problem = HostPortProblem(part.host_port, part.host_udp);
    if (!problem.empty()) throw ELauncherError(problem);
    return true;
  }
  if (part.join_address.empty()) return true;

  const JoinAddress judged = JudgeJoinAddress(part.join_address);
  if (!judged.refusal.empty()) throw ELauncherError(judged.refusal);
  const bool ask_tunnel = part.probe == DosNetworkPart::Probe::kIpxTunnel;
  if (!judged.needs_lookup && !ask_tunnel) {
    use->address = judged.ipv4;
    return true;
  }
  const JoinCheck check(part.join_address, part.join_port, ask_tunnel, resolve);
  if (!view.WaitWhile([&check] { return check.Done(); }, [&check] { return check.Activity(); }))
    return false;
  const JoinCheckResult result = check.Result();
  if (!result.failure.empty()) throw ELauncherError(result.failure);
  use->address = result.ipv4;
  return true;
}

}  // namespace fnrx
