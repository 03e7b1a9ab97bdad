// SPDX-License-Identifier: GPL-3.0-or-later
// UPnP Internet Gateway Device: finding the router's forwarding service and asking it for its
// public address and for port forwardings, through miniupnpc. Each call blocks for a bounded
// time (miniupnpc's own socket timeouts, and the discovery's delay given here); callers run them
// aside from any window.
#pragma once

#include <string>

namespace fnrx {

struct UpnpRouter {
  std::string control_url;
  std::string service_type;
  std::string lan_address;  // this machine's address towards the router
};

struct UpnpFound {
  bool found = false;
  UpnpRouter router;
  std::string error;
};

// Asks the local network by SSDP for an Internet gateway, waiting discover_ms for answers, and
// reads its description.
UpnpFound DiscoverUpnpRouter(int discover_ms);
// Reads the router's description at root_url (no discovery).
UpnpFound UpnpRouterAt(const std::string& root_url);

struct UpnpResult {
  int code = 0;         // 0, a UPnP error code (606, 718, ...) or miniupnpc's own negative code
  std::string address;  // GetExternalIPAddress
};

UpnpResult UpnpExternalAddress(const UpnpRouter& router);
// Forwards external port port (protocol tcp or UDP) to the same port of internal_client for
// lease seconds (0: until removed).
UpnpResult UpnpAddMapping(const UpnpRouter& router, bool tcp, unsigned port,
                          const std::string& internal_client, unsigned lease);
UpnpResult UpnpDeleteMapping(const UpnpRouter& router, bool tcp, unsigned port);

// The words for a result code.
std::string UpnpErrorText(int code);

// The UPnP error codes the launcher acts on.
constexpr int kUpnpActionFailed = 501;
constexpr int kUpnpNotAuthorized = 606;
constexpr int kUpnpConflict = 718;
constexpr int kUpnpOnlyPermanentLeases = 725;

}  // namespace fnrx
