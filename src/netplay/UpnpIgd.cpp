// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/UpnpIgd.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <cstring>

namespace fnrx {

namespace {

constexpr const char* kGatewayType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr const char* kDescription = "Fennrox32 game";

UpnpFound FromUrls(const UPNPUrls& urls, const IGDdatas& data, const char* lan) {
  UpnpFound found;
  if (!urls.controlURL || !*urls.controlURL || !*data.first.servicetype) {
    found.error = "the router offers no forwarding service";
    return found;
  }
  found.found = true;
  found.router.control_url = urls.controlURL;
  found.router.service_type = data.first.servicetype;
  found.router.lan_address = lan;
  return found;
}

}  // namespace

UpnpFound DiscoverUpnpRouter(int discover_ms) {
  UpnpFound found;
  int error = 0;
  UPNPDev* devices =
      upnpDiscoverDevice(kGatewayType, discover_ms, nullptr, nullptr, 0, 0, 2, &error);
  if (!devices) {
    found.error = "no UPnP router answered";
    return found;
  }
  UPNPUrls urls{};
  IGDdatas data{};
  char lan[64] = {};
#if MINIUPNPC_API_VERSION >= 18
  char wan[64] = {};
  const int kind = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan, wan, sizeof wan);
#else
  const int kind = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
#endif
  freeUPNPDevlist(devices);
  // Whether the router calls itself connected is not asked here: its public address, checked
  // by the caller, tells more (one behind a carrier-grade NAT calls itself not connected).
  if (kind != 0)
    found = FromUrls(urls, data, lan);
  else
    found.error = "no UPnP router answered";
  if (kind != 0) FreeUPNPUrls(&urls);
  return found;
}

UpnpFound UpnpRouterAt(const std::string& root_url) {
  UpnpFound found;
  UPNPUrls urls{};
  IGDdatas data{};
  char lan[64] = {};
  if (UPNP_GetIGDFromUrl(root_url.c_str(), &urls, &data, lan, sizeof lan) != 1) {
    found.error = "the router's description could not be read";
    return found;
  }
  found = FromUrls(urls, data, lan);
  FreeUPNPUrls(&urls);
  return found;
}

UpnpResult UpnpExternalAddress(const UpnpRouter& router) {
  UpnpResult result;
  char address[40] = {};
  result.code =
      UPNP_GetExternalIPAddress(router.control_url.c_str(), router.service_type.c_str(), address);
  address[sizeof address - 1] = '\0';
  if (result.code == 0) result.address = address;
  return result;
}

UpnpResult UpnpAddMapping(const UpnpRouter& router, bool tcp, unsigned port,
                          const std::string& internal_client, unsigned lease) {
  const std::string p = std::to_string(port);
  const std::string l = std::to_string(lease);
  UpnpResult result;
  result.code = UPNP_AddPortMapping(router.control_url.c_str(), router.service_type.c_str(),
                                    p.c_str(), p.c_str(), internal_client.c_str(), kDescription,
                                    tcp ? "TCP" : "UDP", nullptr, l.c_str());
  return result;
}

UpnpResult UpnpDeleteMapping(const UpnpRouter& router, bool tcp, unsigned port) {
  const std::string p = std::to_string(port);
  UpnpResult result;
  result.code = UPNP_DeletePortMapping(router.control_url.c_str(), router.service_type.c_str(),
                                       p.c_str(), tcp ? "TCP" : "UDP", nullptr);
  return result;
}

std::string UpnpErrorText(int code) {
  switch (code) {
    case 0:
      return "granted";
    case kUpnpActionFailed:
      return "the router cannot forward (UPnP 501; it may have no public address of its own)";
    case kUpnpNotAuthorized:
      return "the router does not allow it (UPnP 606)";
    case kUpnpConflict:
      return "the router forwards that port to another computer already (UPnP 718)";
    case kUpnpOnlyPermanentLeases:
      return "the router takes only permanent forwardings (UPnP 725)";
    default:
      break;
  }
  const char* text = strupnperror(code);
  if (text) return std::string(text) + " (UPnP " + std::to_string(code) + ")";
  return "UPnP error " + std::to_string(code);
}

}  // namespace fnrx
