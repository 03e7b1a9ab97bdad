// SPDX-License-Identifier: GPL-3.0-or-later
// What a hosted start asks of the player's router: the forwarding of the game's ports for as
// long as the game runs, and the removal at the next start of what a killed launcher left.
#pragma once

#include <memory>
#include <utility>

#include "launcher/Commands.h"
#include "netplay/PortMapping.h"
#include "os/Task.h"
#include "start/Run.h"
#include "start/StartPlan.h"

namespace fnrx {

// The set that asks the router for the ports of the start plan (a DOSBox start of the
// multiplayer driver hosting a game, with the network choice's "Open the port on my router"),
// already asking; nullptr when the start hosts nothing or the player said no. on_report: as
// for PortMappingSet (called from its thread).
std::shared_ptr<PortMappingSet> OpenRouterPorts(const StartPlan& plan,
                                                const PortMappingConfig& config,
                                                PortMappingSet::ReportSink on_report);

// The router's forwardings as a part of the run of their game: removed when the run ends, aside
// (ProcessMappingStops), so that the window never waits for the router; the window's closing
// waits for them a bounded time (AwaitRouterRemovals).
class RouterPortsPart : public RunPart {
 public:
  explicit RouterPortsPart(std::shared_ptr<PortMappingSet> ports) : ports_(std::move(ports)) {}
  void Stop() override { ProcessMappingStops().StopAside(ports_); }

 private:
  std::shared_ptr<PortMappingSet> ports_;
};

// The configuration of a launcher's questions: the router of the default route, and the record
// in the launcher's state folder.
PortMappingConfig LauncherRouterConfig();

// How long the launcher's end waits for the router's forwardings to be removed.
constexpr int kRouterRemovalWaitMs = 2000;

// Waits, at most kRouterRemovalWaitMs, for the removals started aside; true when all ended.
bool AwaitRouterRemovals();

// A configuration that asks no router at all.
PortMappingConfig NoRouterConfig();

// Removes, as a task of its own (os/Task.h), what launchers that ended without cleaning up left
// on the router (their records in config.record_folder). Waited for when it goes: the router's
// questions have bounds of their own.
class LeftoverRouterPorts {
 public:
  explicit LeftoverRouterPorts(const PortMappingConfig& config);

 private:
  std::unique_ptr<Task<bool>> task_;  // none without a record folder
};

}  // namespace fnrx
