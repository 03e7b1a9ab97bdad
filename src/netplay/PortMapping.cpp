// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/PortMapping.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "netplay/Invite.h"
#include "os/FileInfo.h"
#include "os/FileReplace.h"
#include "os/Paths.h"
#include "os/ProcessRecords.h"

namespace fnrx {

namespace {

constexpr const char kRecordPrefix[] = "router-";
constexpr std::size_t kMaxRecord = 64 * 1024;

SteadyTime After(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

const char* ProtocolName(bool tcp) {
  return tcp ? "TCP" : "UDP";
}

// "UDP and TCP port 21300", "TCP port 21300".
std::string PortsText(const std::vector<PortRequest>& ports) {
  std::string protocols;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) protocols += i + 1 == ports.size() ? " and " : ", ";
    protocols += ProtocolName(ports[i].tcp);
  }
  const unsigned port = ports.empty() ? 0 : ports.front().port;
  return protocols + " port " + std::to_string(port);
}

std::string NatPmpLine(const std::string& gateway, unsigned gateway_port, bool tcp, unsigned port) {
  return "NATPMP " + gateway + " " + std::to_string(gateway_port) + " " + ProtocolName(tcp) + " " +
         std::to_string(port);
}

std::string UpnpLine(const UpnpRouter& router, bool tcp, unsigned port) {
  return "UPNP " + std::string(ProtocolName(tcp)) + " " + std::to_string(port) + " " +
         router.service_type + " " + router.control_url;
}

bool HasBlankOrControl(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

std::vector<PortRequest> HostedGamePorts(bool ipx, unsigned port) {
  std::vector<PortRequest> ports;
  if (ipx) ports.push_back(PortRequest{false, port});
  ports.push_back(PortRequest{true, port});
  return ports;
}

struct PortMappingSet::Attempt {
  enum class State { kRunning, kGranted, kNoService, kRefused, kShared } state = State::kRunning;
  std::string method;
  std::thread thread;
  std::string public_address;
  std::string local_address;
  std::vector<unsigned> granted;  // external port per request, 0 = not mapped
  uint32_t lease = 0;
  std::string reason;
  std::string gateway;  // NAT-PMP
  UpnpRouter router;    // UPnP
};

PortMappingSet::PortMappingSet(std::vector<PortRequest> ports, PortMappingConfig config,
                               ReportSink on_report)
    : ports_(std::move(ports)), config_(std::move(config)), on_report_(std::move(on_report)) {}

PortMappingSet::~PortMappingSet() {
  Stop();
}

void PortMappingSet::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_ || stopped_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void PortMappingSet::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped_) removal_deadline_ = After(config_.removal_ms);
    stopped_ = true;
  }
  changed_.notify_all();
  waker_.Wake();
  // A report being handed on now ends before this returns; none starts after.
  std::lock_guard<std::mutex> publishing(publish_mutex_);
}

void PortMappingSet::Stop() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

bool PortMappingSet::AnotherGranted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& a : attempts_)
    if (a->state == Attempt::State::kGranted) return true;
  return false;
}

SteadyTime PortMappingSet::RemovalDeadline() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Not stopped: a second router's grant taken back while the game goes on.
  return stopped_ ? removal_deadline_ : After(config_.removal_ms);
}

RouterReport PortMappingSet::Report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return report_;
}

bool PortMappingSet::Reported() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reported_;
}

void PortMappingSet::Publish(const RouterReport& report) {
  std::lock_guard<std::mutex> publishing(publish_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    report_ = report;
    reported_ = true;
  }
  if (on_report_) on_report_(report);
}

void PortMappingSet::AddToRecord(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_lines_.push_back(line);
  if (record_path_.empty()) return;
  std::string bytes;
  for (const std::string& l : record_lines_) bytes += l + "\n";
  try {
    ReplaceFileContent(record_path_, bytes, ReplaceRules());
  } catch (const std::exception&) {
    // Without a record the forwarding is still removed at the end; only a kill would leave it.
  }
}

void PortMappingSet::DropFromRecord(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = record_lines_.begin(); it != record_lines_.end(); ++it) {
    if (*it == line) {
      record_lines_.erase(it);
      break;
    }
  }
  if (record_path_.empty()) return;
  try {
    if (record_lines_.empty()) {
      DeleteFile(record_path_);
      return;
    }
    std::string bytes;
    for (const std::string& l : record_lines_) bytes += l + "\n";
    ReplaceFileContent(record_path_, bytes, ReplaceRules());
  } catch (const std::exception&) {
  }
}

void PortMappingSet::RunNatPmp(Attempt& a) {
  a.gateway = config_.natpmp_gateway.empty() ? DefaultGatewayIpv4() : config_.natpmp_gateway;
  if (a.gateway.empty()) {
    a.state = Attempt::State::kNoService;
    return;
  }
  const SteadyTime deadline = After(config_.answer_ms);
  const NatPmpAnswer address = AskNatPmpAddress(a.gateway, config_.natpmp_port, deadline, &waker_);
  a.local_address = address.local_address;
  if (address.outcome != NatPmpAnswer::Outcome::kAnswered) {
    a.state = Attempt::State::kNoService;
    return;
  }
  if (address.result != kNatPmpSuccess) {
    a.reason = NatPmpResultText(address.result);
    a.state = address.result == kNatPmpNetworkFailure ? Attempt::State::kShared
                                                      : Attempt::State::kRefused;
    return;
  }
  a.public_address = address.public_address;
  if (IsPrivateOrSharedIpv4(a.public_address)) {
    a.state = Attempt::State::kShared;
    return;
  }
  if (config_.address_only) {
    for (std::size_t i = 0; i < ports_.size(); ++i) a.granted[i] = ports_[i].port;
    a.state = Attempt::State::kGranted;
    return;
  }
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    // The other protocol got there first: asking too would make a second forwarding of the
    // same ports on the same router, and taking that back would cut the first.
    if (AnotherGranted()) {
      a.state = Attempt::State::kNoService;
      return;
    }
    const PortRequest& p = ports_[i];
    AddToRecord(NatPmpLine(a.gateway, config_.natpmp_port, p.tcp, p.port));
    const NatPmpAnswer map =
        AskNatPmpMapping(a.gateway, config_.natpmp_port, p.tcp, static_cast<uint16_t>(p.port),
                         static_cast<uint16_t>(p.port), config_.natpmp_lifetime, deadline, &waker_);
    if (map.outcome == NatPmpAnswer::Outcome::kAnswered && map.result == kNatPmpSuccess) {
      a.granted[i] = map.external_port;
      a.lease = a.lease == 0 ? map.lifetime : std::min(a.lease, map.lifetime);
      continue;
    }
    // Not granted: the question may still have reached the router, so the record line stays
    // until the removal below has been asked.
    if (map.outcome == NatPmpAnswer::Outcome::kAnswered) {
      a.reason = NatPmpResultText(map.result);
      a.state =
          map.result == kNatPmpNetworkFailure ? Attempt::State::kShared : Attempt::State::kRefused;
    } else {
      a.state = Attempt::State::kNoService;
    }
    a.granted[i] = p.port;  // so that the removal asks for it too
    return;
  }
  a.state = Attempt::State::kGranted;
}

void PortMappingSet::RunUpnp(Attempt& a) {
  const int discover = std::min(config_.upnp_discover_ms, std::max(config_.answer_ms - 500, 100));
  const UpnpFound found = config_.upnp_root_url.empty() ? DiscoverUpnpRouter(discover)
                                                        : UpnpRouterAt(config_.upnp_root_url);
  if (!found.found) {
    a.state = Attempt::State::kNoService;
    return;
  }
  a.router = found.router;
  a.local_address = found.router.lan_address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
      a.state = Attempt::State::kNoService;
      return;
    }
  }
  const UpnpResult external = UpnpExternalAddress(a.router);
  if (external.code != 0) {
    a.reason = UpnpErrorText(external.code);
    a.state = Attempt::State::kRefused;
    return;
  }
  a.public_address = external.address;
  if (a.public_address.empty() || IsPrivateOrSharedIpv4(a.public_address)) {
    a.state = Attempt::State::kShared;
    return;
  }
  if (config_.address_only) {
    for (std::size_t i = 0; i < ports_.size(); ++i) a.granted[i] = ports_[i].port;
    a.state = Attempt::State::kGranted;
    return;
  }
  a.lease = config_.upnp_lease;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) {
        a.state = Attempt::State::kNoService;
        return;
      }
    }
    // As for NAT-PMP: one forwarding per router.
    if (AnotherGranted()) {
      a.state = Attempt::State::kNoService;
      return;
    }
    const PortRequest& p = ports_[i];
    AddToRecord(UpnpLine(a.router, p.tcp, p.port));
    UpnpResult added = UpnpAddMapping(a.router, p.tcp, p.port, a.local_address, a.lease);
    if (added.code == kUpnpOnlyPermanentLeases) {
      a.lease = 0;
      added = UpnpAddMapping(a.router, p.tcp, p.port, a.local_address, 0);
    }
    if (added.code != 0) {
      DropFromRecord(UpnpLine(a.router, p.tcp, p.port));
      a.reason = UpnpErrorText(added.code);
      a.state =
          added.code == kUpnpActionFailed ? Attempt::State::kShared : Attempt::State::kRefused;
      return;
    }
    a.granted[i] = p.port;
  }
  a.state = Attempt::State::kGranted;
}

void PortMappingSet::Remove(Attempt& a, SteadyTime deadline) {
  if (config_.address_only) return;  // nothing was forwarded
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    if (a.granted[i] == 0) continue;
    const PortRequest& p = ports_[i];
    // Past the deadline nothing more is asked: the record keeps the rest for the next start.
    if (std::chrono::steady_clock::now() >= deadline) return;
    if (a.method == "NAT-PMP") {
      const NatPmpAnswer answer =
          AskNatPmpMapping(a.gateway, config_.natpmp_port, p.tcp, static_cast<uint16_t>(p.port), 0,
                           0, deadline, nullptr);
      if (answer.outcome != NatPmpAnswer::Outcome::kAnswered) return;
      DropFromRecord(NatPmpLine(a.gateway, config_.natpmp_port, p.tcp, p.port));
    } else {
      UpnpDeleteMapping(a.router, p.tcp, a.granted[i]);
      DropFromRecord(UpnpLine(a.router, p.tcp, p.port));
    }
    a.granted[i] = 0;
  }
}

void PortMappingSet::Renew(Attempt& a) {
  for (;;) {
    // A lease of 0 (a permanent UPnP forwarding) needs no renewal: it is removed at the end.
    const uint32_t half = a.lease / 2;
    const SteadyTime at = a.lease == 0 ? After(24 * 3600 * 1000)
                                       : std::chrono::steady_clock::now() +
                                             std::chrono::seconds(std::max<uint32_t>(half, 1));
    if (!SleepUntil(at, &waker_)) return;  // stopped
    if (a.lease == 0) continue;
    if (!AskAgain(a)) return;
  }
}

bool PortMappingSet::AskAgain(Attempt& a) {
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const PortRequest& p = ports_[i];
    if (a.method == "NAT-PMP") {
      const NatPmpAnswer map =
          AskNatPmpMapping(a.gateway, config_.natpmp_port, p.tcp, static_cast<uint16_t>(p.port),
                           static_cast<uint16_t>(a.granted[i]), config_.natpmp_lifetime,
                           After(config_.answer_ms), &waker_);
      if (map.outcome == NatPmpAnswer::Outcome::kCancelled) return false;
      if (map.outcome == NatPmpAnswer::Outcome::kAnswered && map.result == kNatPmpSuccess &&
          map.lifetime > 0)
        a.lease = map.lifetime;
    } else {
      UpnpAddMapping(a.router, p.tcp, p.port, a.local_address, a.lease);
    }
  }
  return true;
}

RouterReport PortMappingSet::Judge(bool deadline_passed) {
  (void)deadline_passed;
  RouterReport report;
  const std::string ports = PortsText(ports_);
  std::string local;
  for (const auto& a : attempts_)
    if (local.empty()) local = a->local_address;
  // No answer yet: the address the system would use towards the router (nothing is sent).
  if (local.empty())
    local = LocalAddressTowards(config_.natpmp_gateway.empty() ? DefaultGatewayIpv4()
                                                               : config_.natpmp_gateway);
  if (local.empty()) local = "this computer's address";

  for (const auto& a : attempts_) {
    if (a->state != Attempt::State::kGranted) continue;
    report.outcome = RouterReport::Outcome::kOpened;
    report.method = a->method;
    report.public_address = a->public_address;
    report.public_port = a->granted.empty() ? 0 : a->granted.front();
    report.invite = InviteLine(report.public_address, report.public_port);
    std::string granted;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      if (a->granted[i] != ports_[i].port)
        granted += " The router chose public " + std::string(ProtocolName(ports_[i].tcp)) +
                   " port " + std::to_string(a->granted[i]) + " instead of " +
                   std::to_string(ports_[i].port) + ".";
    }
    if (config_.address_only) {
      report.message = "Your router (" + a->method + ") answered; its public address is " +
                       report.public_address + ". When you host, the launcher asks it to forward " +
                       ports + " to this computer.";
      return report;
    }
    report.message = "Your router (" + a->method + ") forwards " + ports + " to this computer." +
                     granted + " Give the others this invite: " + report.invite +
                     ". Whether they reach it cannot be seen from inside your network.";
    return report;
  }
  for (const auto& a : attempts_) {
    if (a->state != Attempt::State::kShared) continue;
    report.outcome = RouterReport::Outcome::kSharedAddress;
    report.method = a->method;
    report.public_address = a->public_address;
    const std::string what = a->public_address.empty()
                                 ? "Your router has no public address of its own"
                                 : "Your router's public address (" + a->public_address +
                                       ") is itself private or shared";
    report.message = what +
                     ": it sits behind another router or your provider's carrier-grade NAT, "
                     "and the others cannot reach this computer through it. Play over a VPN "
                     "(such as a private mesh network) or a relay instead.";
    return report;
  }
  for (const auto& a : attempts_) {
    if (a->state != Attempt::State::kRefused) continue;
    report.outcome = RouterReport::Outcome::kRefused;
    report.method = a->method;
    report.message =
        "Your router refused to forward " + ports + " (" + a->method + ": " + a->reason + ").";
    if (!ports_.empty() && ports_.front().port < 1024)
      report.message += " Choose a port from 1024 on.";
    else
      report.message +=
          " Forward " + ports + " to " + local + " by hand in your router's settings.";
    return report;
  }
  report.outcome = RouterReport::Outcome::kNoAnswer;
  report.message =
      "Your router did not answer the request to open the port (NAT-PMP, UPnP). "
      "Forward " +
      ports + " to " + local + " by hand in your router's settings.";
  return report;
}

void PortMappingSet::Run() {
  if (!config_.record_folder.empty())
    record_path_ = OwnProcessRecord(config_.record_folder, kRecordPrefix);
  const SteadyTime deadline = After(config_.answer_ms);
  auto add = [this](const char* method, void (PortMappingSet::*run)(Attempt&)) {
    auto a = std::make_unique<Attempt>();
    a->method = method;
    a->granted.assign(ports_.size(), 0);
    Attempt* raw = a.get();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      attempts_.push_back(std::move(a));
    }
    raw->thread = std::thread([this, raw, run] {
      Attempt result = Attempt();
      result.method = raw->method;
      result.granted.assign(ports_.size(), 0);
      (this->*run)(result);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        raw->public_address = result.public_address;
        raw->local_address = result.local_address;
        raw->granted = result.granted;
        raw->lease = result.lease;
        raw->reason = result.reason;
        raw->gateway = result.gateway;
        raw->router = result.router;
        if (result.state == Attempt::State::kRunning) result.state = Attempt::State::kNoService;
        raw->state = result.state;
      }
      changed_.notify_all();
    });
  };
  if (config_.use_natpmp) add("NAT-PMP", &PortMappingSet::RunNatPmp);
  if (config_.use_upnp) add("UPnP", &PortMappingSet::RunUpnp);

  Attempt* winner = nullptr;
  bool told = false;
  bool told_opened = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      bool running = false;
      for (const auto& a : attempts_) {
        if (a->state == Attempt::State::kRunning) running = true;
        if (a->state == Attempt::State::kGranted && !winner) winner = a.get();
      }
      const bool passed = std::chrono::steady_clock::now() >= deadline;
      if (!told && (winner || !running || passed)) {
        RouterReport report = Judge(passed);
        told = true;
        told_opened = winner != nullptr;
        lock.unlock();
        Publish(report);
        lock.lock();
        continue;
      }
      if (told && winner && !told_opened) {
        RouterReport report = Judge(true);
        told_opened = true;
        lock.unlock();
        Publish(report);
        lock.lock();
        continue;
      }
      if (!running || stopped_) break;
      if (told)
        changed_.wait(lock);
      else
        changed_.wait_until(lock, deadline);
    }
  }
  for (auto& a : attempts_)
    if (a->thread.joinable()) a->thread.join();
  // A second grant is taken back: one router, one forwarding. When both protocols were granted
  // by the same router, the two grants are one forwarding there, which the taking back cut:
  // the winner asks for it again.
  bool took_back = false;
  for (auto& a : attempts_) {
    if (a.get() == winner) continue;
    for (unsigned granted : a->granted)
      if (granted != 0) took_back = true;
    Remove(*a, RemovalDeadline());
  }
  if (winner && !winner->granted.empty() && !config_.address_only) {
    bool stopped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped = stopped_;
    }
    if (!stopped && (!took_back || AskAgain(*winner))) Renew(*winner);
    Remove(*winner, RemovalDeadline());
  }
}

MappingStops::~MappingStops() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

void MappingStops::StopAside(std::shared_ptr<PortMappingSet> set) {
  if (!set) return;
  set->Cancel();
  std::lock_guard<std::mutex> lock(mutex_);
  // Once every stop has ended, their threads are joined here (they need the lock no more), so
  // that a long session does not keep a finished thread for every game it hosted.
  if (running_ == 0) {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }
  ++running_;
  threads_.emplace_back([this, set = std::move(set)]() mutable {
    set->Stop();
    set.reset();
    std::lock_guard<std::mutex> ended(mutex_);
    --running_;
    ended_.notify_all();
  });
}

bool MappingStops::Wait(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return running_ == 0; });
}

MappingStops& ProcessMappingStops() {
  static MappingStops stops;
  return stops;
}

int RemoveLeftoverMappings(const std::string& folder, int deadline_ms) {
  int removed = 0;
  const SteadyTime deadline = After(deadline_ms);
  for (const std::string& path : RecordsOfEndedProcesses(folder, kRecordPrefix)) {
    // A silent router: the records stay for a later start.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::string bytes;
    if (ReadSmallRegularFile(path, kMaxRecord, &bytes)) {
      std::istringstream lines(bytes);
      std::string line;
      while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, a, b, c, d, e;
        words >> kind;
        if (kind == "NATPMP" && (words >> a >> b >> c >> d)) {
          // gateway, gateway port, protocol, internal port
          const unsigned long gw_port = std::strtoul(b.c_str(), nullptr, 10);
          const unsigned long port = std::strtoul(d.c_str(), nullptr, 10);
          if (gw_port == 0 || gw_port > 65535 || port == 0 || port > 65535 ||
              (c != "TCP" && c != "UDP"))
            continue;
          const NatPmpAnswer answer =
              AskNatPmpMapping(a, static_cast<unsigned>(gw_port), c == "TCP",
                               static_cast<uint16_t>(port), 0, 0, deadline, nullptr);
          if (answer.outcome == NatPmpAnswer::Outcome::kAnswered) ++removed;
        } else if (kind == "UPNP" && (words >> a >> b >> c >> d) && !(words >> e)) {
          // protocol, port, service type, control URL
          const unsigned long port = std::strtoul(b.c_str(), nullptr, 10);
          if (port == 0 || port > 65535 || (a != "TCP" && a != "UDP") ||
              d.compare(0, 7, "http://") != 0 || HasBlankOrControl(c) || HasBlankOrControl(d))
            continue;
          UpnpRouter router;
          router.service_type = c;
          router.control_url = d;
          if (UpnpDeleteMapping(router, a == "TCP", static_cast<unsigned>(port)).code == 0)
            ++removed;
        }
      }
    }
    DeleteFile(path);
  }
  return removed;
}

}  // namespace fnrx
