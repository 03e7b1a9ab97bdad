// SPDX-License-Identifier: GPL-3.0-or-later
// The map exchange on 127.0.0.1, against one running host's server: the joiner's client
// fetching the description and a 1 MiB map (its digest checked) beside curl fetching the same
// URLs from the same server, and a join whose map and scripts already match (the Launch's
// added time).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BenchFiles.h"
#include "Harness.h"
#include "netplay/ExchangeClient.h"
#include "netplay/ExchangeServer.h"
#include "netplay/JoinPlan.h"

extern char** environ;

namespace fnrx::bench {

// curl fetching url once from the running host, the body thrown away; returns the time curl
// itself reports for the transfer (%{time_total}: from its name lookup and connection to the
// last byte), which leaves out the start of its process. curl is started without a fork of
// this process (posix_spawn shares its memory until the exec): after a fork every page the
// exchange then writes, the server's and the client's, would first be copied, and the
// candidate would pay for the baseline's start (about 10 ms a fetch on a virtual machine).
inline double CurlFetch(const std::string& url) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot start curl");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* const argv[] = {"curl",        "--silent",      "--fail",    "--output", "/dev/null",
                              "--write-out", "%{time_total}", url.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned =
      ::posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char* const*>(argv), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("curl could not be started (install curl)");
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty())
    throw std::runtime_error("curl could not fetch " + url + " (install curl)");
  return std::stod(out);
}

// The exchange's own fetch beside curl's fetch of url, round after round; the curl column is
// the median of the times curl reports.
inline std::pair<double, double> AgainstCurl(const std::function<void()>& fetch,
                                             const std::string& url) {
  std::vector<double> curl;
  const Result r =
      Measure({{"exchange", fetch}, {"curl", [&] { curl.push_back(CurlFetch(url)); }}});
  curl.erase(curl.begin());  // the warm-up round
  return {r.medians[0], Median(curl)};
}

// A version 7 map of about size bytes that the map reader takes: one square room and as many
// sprites in it as fill the rest (at most the DOS game's 4,096).
inline std::string BenchMap(std::size_t size) {
  auto put = [](std::string* out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::string map;
  put(&map, 7, 4);
  for (int i = 0; i < 3; ++i) put(&map, 512, 4);  // the start
  put(&map, 0, 2);                                // its angle
  put(&map, 0, 2);                                // its sector
  put(&map, 1, 2);
  std::string sector(40, '\0');
  sector[2] = 4;  // wallptr 0, wallnum 4
  map += sector;
  put(&map, 4, 2);
  const std::int32_t xs[4] = {0, 1024, 1024, 0}, ys[4] = {0, 0, 1024, 1024};
  for (int i = 0; i < 4; ++i) {
    std::string wall(32, '\0');
    std::string head;
    put(&head, static_cast<std::uint32_t>(xs[i]), 4);
    put(&head, static_cast<std::uint32_t>(ys[i]), 4);
    put(&head, static_cast<std::uint32_t>((i + 1) % 4), 2);
    put(&head, 0xffff, 2);  // no wall on the other side
    put(&head, 0xffff, 2);  // no sector
    wall.replace(0, head.size(), head);
    map += wall;
  }
  const std::size_t fixed = map.size() + 2;
  const std::size_t sprites = std::min<std::size_t>(size > fixed ? (size - fixed) / 44 : 0, 4096);
  put(&map, static_cast<std::uint32_t>(sprites), 2);
  for (std::size_t i = 0; i < sprites; ++i) {
    std::string sprite(44, '\0');
    sprite[0] = static_cast<char>(16 + i % 200);  // x within the room
    sprite[4] = 100;                              // y
    map += sprite;                                // sector 0, tile 0
  }
  return map;
}

inline void BenchExchange(const std::string& data) {
  PrintTitle("Map exchange on 127.0.0.1",
             {"Case", "Exchange", "curl (its transfer)", "Ratio", "Target"});
  {
    std::string map(1 << 20, '\0');
    for (std::size_t i = 0; i < map.size(); ++i)
      map[i] = static_cast<char>((i * 2654435761u) >> 13);
    GameDescription d;
    d.map_name = "BENCH.MAP";
    d.map = {map.size(), Sha256Hex(map)};
    // One server, started once, answers both sides of every row.
    ExchangeServer server;
    const Outcome started = server.Start("127.0.0.1", 0, d, map);
    if (!started.Ok()) throw std::runtime_error(started.Error());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    auto [own, curl] = AgainstCurl(
        [&] {
          const HostGame h = AskHost("127.0.0.1", server.Port());
          if (h.outcome != HostGame::Outcome::kDescribed) throw std::runtime_error(h.reason);
        },
        base + kExchangeGamePath);
    double ratio = own / curl;
    PrintRow({"Description asked for and checked", FormatSeconds(own), FormatSeconds(curl),
              FormatRatio(ratio), "2.00× " + Verdict(ratio, 2.0)});
    std::tie(own, curl) = AgainstCurl(
        [&] {
          const fnrx::Result<std::string> fetched = FetchHostMap("127.0.0.1", server.Port(), d);
          if (!fetched.Ok()) throw std::runtime_error(fetched.Error());
        },
        base + kExchangeMapPath);
    ratio = own / curl;
    PrintRow({"1 MiB map handed over (digest checked)", FormatSeconds(own), FormatSeconds(curl),
              FormatRatio(ratio), "2.00× " + Verdict(ratio, 2.0)});
  }
  {
    // Host and joiner with the same scripts and the same map among 500 other maps.
    const std::string root = data + "/exchange";
    const std::string game = root + "/game/", host_maps = root + "/hostmaps/",
                      maps = root + "/maps/";
    MakeDirs(game);
    MakeDirs(host_maps);
    PutSizedFile(game + "USER.CON", 36000);
    PutSizedFile(game + "GAME.CON", 150000);
    PutSizedFile(game + "DEFS.CON", 30000);
    PutMapsDir(root + "/maps", 500);
    PutFile(host_maps + "SAME.MAP", BenchMap(200000));
    PutFile(maps + "SAME.MAP", ReadAll(host_maps + "SAME.MAP"));
    GameDescription d;
    std::string bytes;
    std::string why = DescribeGame(game, host_maps + "SAME.MAP", "SAME.MAP", &d, &bytes).Error();
    ExchangeServer server;
    if (why.empty()) why = server.Start("127.0.0.1", 0, d, bytes).Error();
    if (!why.empty()) throw std::runtime_error(why);
    const Result r = Measure({{"join", [&] {
                                 const JoinPlan p =
                                     PlanJoin("127.0.0.1", server.Port(), game, maps);
                                 if (p.outcome != JoinPlan::Outcome::kPlay)
                                   throw std::runtime_error(p.refusal);
                               }}});
    PrintRow({"Join whose map and scripts match (500 maps)", FormatSeconds(r.medians[0]), "—", "—",
              std::string("0.5 s ") + (r.medians[0] < 0.5 ? "yes" : "**no**")});
  }
}

}  // namespace fnrx::bench
