// SPDX-License-Identifier: GPL-3.0-or-later
// The map exchange on 127.0.0.1: a 1 MiB map handed over by the host's server to the joiner's
// client (with its digest checked) against a plain socket copy of the same bytes, and a join
// whose map and scripts already match (the Launch's added time).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "BenchFiles.h"
#include "Harness.h"
#include "netplay/ExchangeClient.h"
#include "netplay/ExchangeServer.h"
#include "netplay/JoinPlan.h"

namespace fnrx::bench {

// One connection on 127.0.0.1: a thread sends bytes, the caller reads them all.
inline void PlainSocketCopy(const std::string& bytes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  std::thread sender([&] {
    const int c = ::accept(listener, nullptr, nullptr);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(c);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  std::string got;
  got.reserve(bytes.size());
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  sender.join();
  ::close(listener);
  if (got.size() != bytes.size()) throw std::runtime_error("the plain copy lost bytes");
}

inline void BenchExchange(const std::string& data) {
  PrintTitle("Map exchange on 127.0.0.1",
             {"Case", "Exchange", "Plain socket copy", "Ratio", "Target"});
  {
    std::string map(1 << 20, '\0');
    for (std::size_t i = 0; i < map.size(); ++i)
      map[i] = static_cast<char>((i * 2654435761u) >> 13);
    GameDescription d;
    d.map_name = "BENCH.MAP";
    d.map = {map.size(), Sha256Hex(map)};
    ExchangeServer server;
    const std::string why = server.Start("127.0.0.1", 0, d, map);
    if (!why.empty()) throw std::runtime_error(why);
    const Result r = Measure({
        {"exchange",
         [&] {
           std::string bytes;
           const std::string e = FetchHostMap("127.0.0.1", server.Port(), d, &bytes);
           if (!e.empty()) throw std::runtime_error(e);
         }},
        {"plain", [&] { PlainSocketCopy(map); }},
    });
    const double ratio = r.medians[0] / r.medians[1];
    PrintRow({"1 MiB map handed over (digest checked)", FormatSeconds(r.medians[0]),
              FormatSeconds(r.medians[1]), FormatRatio(ratio), "2.00× " + Verdict(ratio, 2.0)});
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
    PutSizedFile(host_maps + "SAME.MAP", 200000);
    PutFile(maps + "SAME.MAP", ReadAll(host_maps + "SAME.MAP"));
    GameDescription d;
    std::string bytes;
    std::string why = DescribeGame(game, host_maps + "SAME.MAP", "SAME.MAP", &d, &bytes);
    ExchangeServer server;
    if (why.empty()) why = server.Start("127.0.0.1", 0, d, bytes);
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
