// SPDX-License-Identifier: GPL-3.0-or-later
// The system's lookup of a host, made in a child process: what it finds comes back whole, and
// a cancelled lookup ends without leaving the child behind. Only literals are looked up (no
// name server is asked).
#include "os/Sockets.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <string>
#include <vector>

#include "ZombieChildren.h"

namespace fnrx {
namespace {

TEST(LookUpHost, ALiteralComesBackAsTheChildFoundIt) {
  const CancelToken going_on;
  const HostAddresses v4 = LookUpHost("127.0.0.1", going_on);
  EXPECT_EQ(v4.error, 0);
  EXPECT_EQ(v4.ipv4, std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(v4.other_families);
  const HostAddresses v6 = LookUpHost("::1", going_on);
  EXPECT_EQ(v6.error, 0);
  EXPECT_TRUE(v6.ipv4.empty());
  EXPECT_TRUE(v6.other_families);
  EXPECT_TRUE(test::ZombieChildren().empty());
}

TEST(LookUpHost, ACancelledLookupEndsAndLeavesNoChild) {
  CancelToken cancel;
  cancel.Cancel();
  const HostAddresses found = LookUpHost("127.0.0.1", cancel);
  EXPECT_EQ(found.error, EAI_CANCELED);
  EXPECT_TRUE(found.ipv4.empty());
  EXPECT_TRUE(test::ZombieChildren().empty());
}

}  // namespace
}  // namespace fnrx
