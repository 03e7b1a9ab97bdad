// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/RouterPorts.h"

#include "launcher/SessionRecord.h"
#include "start/ProgramStarter.h"

namespace fnrx {

std::shared_ptr<PortMappingSet> OpenRouterPorts(const StartPlan& plan,
                                                const PortMappingConfig& config,
                                                PortMappingSet::ReportSink on_report) {
  const DosNetworkChoice& network = plan.from.network;
  if (network.mode != DosNetworkMode::kHost || !network.open_router_port) return nullptr;
  // Only a DOS program gets network lines: the program as it will be by the time of the start.
  if (plan.kind != ProgramKind::kDos) return nullptr;
  const DosNetworkPart& part = plan.network;
  if (part.host_port == 0) return nullptr;
  auto set = std::make_shared<PortMappingSet>(HostedGamePorts(part.host_udp, part.host_port),
                                              config, std::move(on_report));
  set->Start();
  return set;
}

PortMappingConfig LauncherRouterConfig() {
  PortMappingConfig config;
  config.record_folder = LauncherStateFolder();  // "" when there is none
  return config;
}

bool AwaitRouterRemovals() {
  return ProcessMappingStops().Wait(kRouterRemovalWaitMs);
}

PortMappingConfig NoRouterConfig() {
  PortMappingConfig config;
  config.use_natpmp = false;
  config.use_upnp = false;
  return config;
}

LeftoverRouterPorts::LeftoverRouterPorts(const PortMappingConfig& config) {
  if (config.record_folder.empty()) return;
  task_ = std::make_unique<Task<bool>>([folder = config.record_folder](const CancelToken&) {
    RemoveLeftoverMappings(folder);
    return true;
  });
}

}  // namespace fnrx
