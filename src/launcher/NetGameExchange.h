// SPDX-License-Identifier: GPL-3.0-or-later
// The map exchange at Launch: whether it applies (a hosted or joined IPX game of COMMIT.EXE),
// the joiner's check run in a worker so that the window never waits for the host, and the
// host's server kept for as long as its game runs.
#pragma once

#include <memory>
#include <string>

#include "launcher/Commands.h"
#include "launcher/LauncherState.h"
#include "netplay/ExchangeServer.h"
#include "netplay/JoinPlan.h"
#include "os/Task.h"
#include "start/Run.h"

namespace fnrx {

struct ExchangeRole {
  enum class Kind { kNone, kHost, kJoin } kind = Kind::kNone;
  std::string address;  // the host (a join)
  unsigned port = 0;
};

// The exchange takes part in a Launch of the multiplayer driver with the network choice
// hosting or joining and COMMIT.DAT's COMMTYPE a network (IPX, whose tunnel leaves TCP at the
// game's port free; a serial game's null-modem link listens there itself).
ExchangeRole ExchangeRoleFor(const LauncherState& state, const CommandChoices& choices);

// The name the host's game sees its map under: the DOS name of the map's file.
std::string HostMapDosName(const std::string& map_path);

// A join's check, running as a task of its own (os/Task.h); the launcher polls it. Dropping it
// cancels the check and waits for it, which takes about kCancelPollMs: nothing it does reaches
// the player's folders after that, and a map it was writing is not placed.
class PendingJoin {
 public:
  PendingJoin(const std::string& address, unsigned port, const std::string& game_dir,
              const std::string& maps_dir, CommandChoices choices);
  // True once the check has ended.
  bool Ready() const;
  // The check's result (once Ready), taken out.
  JoinPlan Result();
  const CommandChoices& Choices() const { return choices_; }

 private:
  CommandChoices choices_;
  Task<JoinPlan> task_;
};

// Starts the host's server at the game's port on every address (as DOSBox's tunnel listens)
// with the game in state.Duke3DDir and the map choices name. Returns "" and the server, else
// why it does not listen.
std::string StartHostExchange(const LauncherState& state, const CommandChoices& choices,
                              unsigned port, std::shared_ptr<ExchangeServer>* server,
                              const std::string& address = "0.0.0.0");

// What a joining player is told when the host's tunnel answers but its launcher does not
// (nothing takes TCP connections at the game's port), and the button that goes on.
std::string HostLauncherSilentText(unsigned port);
extern const char kPlayOwnMap[];

// The host's server as part of the run of its game: stopped when the game's run ends.
class ExchangePart : public RunPart {
 public:
  explicit ExchangePart(std::shared_ptr<ExchangeServer> server) : server_(std::move(server)) {}
  void Stop() override { server_->Stop(); }

 private:
  std::shared_ptr<ExchangeServer> server_;
};

}  // namespace fnrx
