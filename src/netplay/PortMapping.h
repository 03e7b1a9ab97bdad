// SPDX-License-Identifier: GPL-3.0-or-later
// Asking the player's router to forward a hosted game's ports to this machine, for as long as
// the game runs: NAT-PMP and UPnP IGD asked at once (the first that grants everything wins, the
// other's grants are taken back), renewed at half their lease, removed when the set stops or
// goes. Every forwarding is written into a record of this process before it is asked for, so
// that the next start removes what a killed launcher left on the router.
//
// The work runs in a thread the set owns and joins; the result is handed to a callback (from
// that thread) within the answer deadline: the invite, or a plain message why not.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netplay/NatPmp.h"
#include "netplay/UpnpIgd.h"
#include "os/UdpSocket.h"

namespace fnrx {

struct PortRequest {
  bool tcp = false;
  unsigned port = 0;
};

// What hosting a game asks for: IPX's UDP port or the null-modem link's TCP port, and always TCP
// at the same port (the map exchange, and the null-modem link itself).
std::vector<PortRequest> HostedGamePorts(bool ipx, unsigned port);

struct PortMappingConfig {
  bool use_natpmp = true;
  std::string natpmp_gateway;  // "": the default route's gateway
  unsigned natpmp_port = kNatPmpPort;
  bool use_upnp = true;
  std::string upnp_root_url;  // "": found by SSDP discovery
  int upnp_discover_ms = 2000;
  // The report's deadline: the player is told within this time what became of the question.
  int answer_ms = 2800;
  uint32_t natpmp_lifetime = 7200;
  unsigned upnp_lease = 3600;
  // Where the record of this process's forwardings is kept ("": none).
  std::string record_folder;
  // How long removing the forwardings may take at the end, all of them together (what a silent
  // router did not confirm stays in the record, for the next start).
  int removal_ms = 2000;
  // Only the router's public address is asked (for an invite shown before hosting); the ports
  // are named in the messages but not forwarded.
  bool address_only = false;
};

struct RouterReport {
  enum class Outcome {
    kOpened,         // the router forwards every port asked for
    kNoAnswer,       // no router service answered in time
    kRefused,        // a router service answered no
    kSharedAddress,  // the router's own public address is private or shared (CGNAT)
  } outcome = Outcome::kNoAnswer;
  std::string method;          // "NAT-PMP" or "UPnP" (what answered)
  std::string public_address;  // kOpened (and kSharedAddress: what the router has)
  unsigned public_port = 0;    // the game's port as granted
  std::string invite;          // kOpened: the line to hand to the others
  std::string message;         // plain text for the player
};

class PortMappingSet {
 public:
  using ReportSink = std::function<void(const RouterReport&)>;

  // on_report is called from the set's thread: once within config.answer_ms, and once more if
  // the router grants after that deadline. It must not call back into the set.
  PortMappingSet(std::vector<PortRequest> ports, PortMappingConfig config, ReportSink on_report);
  // Stops (removes the forwardings) and joins the thread.
  ~PortMappingSet();
  PortMappingSet(const PortMappingSet&) = delete;
  PortMappingSet& operator=(const PortMappingSet&) = delete;

  // Starts asking (once).
  void Start();
  // Cancels any question; no report is handed on once this returns. The removal of what was
  // granted follows in the set's thread, which Stop joins.
  void Cancel();
  // Cancels any question, removes what was granted, forgets the record; returns when done
  // (bounded by config.removal_ms once the questions have ended).
  void Stop();

  // The latest report (outcome kNoAnswer with no message before the first).
  RouterReport Report() const;
  bool Reported() const;

 private:
  struct Attempt;
  void Run();
  void RunNatPmp(Attempt& attempt);
  void RunUpnp(Attempt& attempt);
  void Renew(Attempt& winner);
  void Remove(Attempt& attempt, SteadyTime deadline);
  // Asks the router for attempt's grants again (a renewal); false when cancelled.
  bool AskAgain(Attempt& attempt);
  bool AnotherGranted() const;
  SteadyTime RemovalDeadline();
  void Publish(const RouterReport& report);
  void AddToRecord(const std::string& line);
  void DropFromRecord(const std::string& line);
  RouterReport Judge(bool deadline_passed);

  const std::vector<PortRequest> ports_;
  const PortMappingConfig config_;
  const ReportSink on_report_;
  Waker waker_;
  std::thread thread_;
  mutable std::mutex mutex_;
  // Held while a report is handed on, so that Cancel returns only once none is.
  std::mutex publish_mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Attempt>> attempts_;
  std::vector<std::string> record_lines_;
  std::string record_path_;
  RouterReport report_;
  bool reported_ = false;
  bool started_ = false;
  bool stopped_ = false;
  SteadyTime removal_deadline_{};
};

// Stops sets aside, each in a thread of its own, so that the thread that lets go of a set (a
// window's) never waits for the router; the removals run meanwhile, each bounded by its set's
// removal deadline. Joins what is left when it goes.
class MappingStops {
 public:
  MappingStops() = default;
  ~MappingStops();
  MappingStops(const MappingStops&) = delete;
  MappingStops& operator=(const MappingStops&) = delete;

  // Cancels set's questions now (no report comes after this returns) and stops it aside.
  void StopAside(std::shared_ptr<PortMappingSet> set);
  // Waits until every stop handed over has ended, or ms have passed; true when all ended.
  bool Wait(int ms);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::thread> threads_;
  int running_ = 0;
};

// The stops of this process: where a launcher's windows hand the sets they let go of.
MappingStops& ProcessMappingStops();

// Removes the forwardings named in the records of launchers that ended without removing them
// (in folder), then those records. Bounded by deadline_ms in all (the records not reached by
// then stay). Returns how many forwardings were removed.
int RemoveLeftoverMappings(const std::string& folder, int deadline_ms = 1500);

}  // namespace fnrx
