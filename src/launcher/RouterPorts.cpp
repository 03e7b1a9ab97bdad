// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/RouterPorts.h"

#include "launcher/SessionRecord.h"
#include "os/Paths.h"
#include "start/ProgramStarter.h"

namespace fnrx {

std::shared_ptr<PortMappingSet> OpenRouterPorts(const CommandStart& start,
                                                const PortMappingConfig& config,
                                                PortMappingSet::ReportSink on_report) {
  if (!start.stop.empty() || start.network.mode != DosNetworkMode::kHost ||
      !start.network.open_router_port)
    return nullptr;
  const std::string program =
      start.later.program_from.empty() ? start.file : start.later.program_from;
  if (ClassifyProgram(ResolveCase(ExpandFileName(program))) != ProgramKind::kDos) return nullptr;
  const DosNetworkPart part = DosNetworkPartFor(start.file, start.dir, start.network);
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
  thread_ = std::thread([folder = config.record_folder] { RemoveLeftoverMappings(folder); });
}

LeftoverRouterPorts::~LeftoverRouterPorts() {
  Wait();
}

void LeftoverRouterPorts::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace fnrx
