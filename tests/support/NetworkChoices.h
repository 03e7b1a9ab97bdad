// SPDX-License-Identifier: GPL-3.0-or-later
// A network choice made in one expression, for the tests of the launcher and of its windows.
#pragma once

#include <string>

#include "netplay/DosNetwork.h"

namespace fnrx::test {

inline DosNetworkChoice Choice(DosNetworkMode mode, const std::string& address, unsigned port) {
  DosNetworkChoice c;
  c.mode = mode;
  c.address = address;
  c.port = port;
  return c;
}

}  // namespace fnrx::test
