// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/NetGameExchange.h"

#include <optional>
#include <set>

#include "netplay/DosNetwork.h"
#include "os/Paths.h"
#include "start/DosBox.h"

namespace fnrx {

ExchangeRole ExchangeRoleFor(const LauncherState& state, const CommandChoices& choices) {
  ExchangeRole role;
  if (choices.num_player_index == 0) return role;  // the single-player game
  const DosNetworkChoice& net = choices.network;
  if (net.mode == DosNetworkMode::kLocal) return role;
  if (ReadCommitLink(state.Duke3DDir).commtype != kCommTypeNetwork) return role;
  role.kind =
      net.mode == DosNetworkMode::kHost ? ExchangeRole::Kind::kHost : ExchangeRole::Kind::kJoin;
  role.address = net.address;
  role.port = net.port;
  return role;
}

std::string HostMapDosName(const std::string& map_path) {
  return MakeDosAlias(ExtractFileName(map_path), std::set<std::string>());
}

PendingJoin::PendingJoin(const std::string& address, unsigned port, const std::string& game_dir,
                         const std::string& maps_dir, CommandChoices choices)
    : choices_(std::move(choices)),
      task_([address, port, game_dir, maps_dir](const CancelToken& cancel) {
        return PlanJoin(address, port, game_dir, maps_dir, ExchangeClientLimits(), &cancel);
      }) {}

bool PendingJoin::Ready() const {
  return task_.Done();
}

JoinPlan PendingJoin::Result() {
  std::optional<JoinPlan> plan = task_.TakeResult();
  return plan ? std::move(*plan) : JoinPlan();
}

const char kPlayOwnMap[] = "Play my own map";

std::string HostLauncherSilentText(unsigned port) {
  const std::string p = std::to_string(port);
  return "The host's launcher did not answer on TCP port " + p +
         ". If the host uses this launcher, it must forward TCP " + p +
         " too.\n\nWithout it, each of you may play another map, and the game ends in \"Out Of "
         "Sync\". Play your own map anyway, or cancel?";
}

std::string StartHostExchange(const LauncherState& state, const CommandChoices& choices,
                              unsigned port, std::shared_ptr<ExchangeServer>* server,
                              const std::string& address) {
  const std::string map = choices.user_map ? choices.map_file : std::string();
  GameDescription description;
  std::string bytes;
  const Outcome described = DescribeGame(
      state.Duke3DDir, map, map.empty() ? "" : HostMapDosName(map), &description, &bytes);
  if (!described.Ok()) return "The map exchange does not run: " + described.Error() + ".";
  auto started = std::make_shared<ExchangeServer>();
  const Outcome listening = started->Start(address, port, description, std::move(bytes));
  if (!listening.Ok())
    return "The map exchange does not run: " + listening.Error() +
           ". The game starts, but joining players' launchers cannot check its map and scripts.";
  *server = std::move(started);
  return std::string();
}

}  // namespace fnrx
