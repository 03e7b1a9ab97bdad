// SPDX-License-Identifier: GPL-3.0-or-later
// Network games for real: two game directories, each with a DOS stand-in for COMMIT.EXE, are
// started through the system program starter in two headless DOSBoxes on 127.0.0.1, one
// hosting and one joining. The stand-ins talk through DOSBox's IPX tunnel or its null-modem
// link and write what they received from the other side into C:\GOT.TXT.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DosTestSupport.h"
#include "StartEnvironment.h"
#include "StartRecorder.h"
#include "TestSupport.h"
#include "netplay/DosNetwork.h"
#include "start/DosBox.h"
#include "start/ProgramStarter.h"
#include "start/RunWatch.h"

namespace fnrx {
namespace {

using test::EnvGuard;
using test::Exists;
using test::FreePort;
using test::ListNames;
using test::MakeDir;
using test::ReadFile;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

// True when a socket of this machine listens on port (TCP) or is bound to it (UDP), as
// /proc/net shows it: a look that does not use up the one connection a null-modem host takes.
bool PortTaken(int type, unsigned port) {
  const bool tcp = type == SOCK_STREAM;
  for (const char* table : tcp ? std::vector<const char*>{"/proc/net/tcp", "/proc/net/tcp6"}
                               : std::vector<const char*>{"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const std::size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
      if (!tcp || state == "0A") return true;  // 0A: listening
    }
  }
  return false;
}

class DosBoxNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef FNRX_DOS_BIN_DIR
    GTEST_SKIP() << "nasm was not found when the tests were built: no DOS stand-ins";
#else
    if (!test::DosBoxInstalled()) GTEST_SKIP() << "DOSBox is not installed (package dosbox)";
    bin_ = FNRX_DOS_BIN_DIR;
#endif
    for (const std::string& d : {host_, join_, scratch_, home_}) MakeDir(d);
    // The player's own DOSBox file as DOSBox writes it: IPX off, serial ports dummies. The
    // network lines must win over it.
    MakeDir(home_ + "/.dosbox");
    WriteFile(home_ + "/.dosbox/dosbox-0.74-3.conf",
              "[ipx]\nipx=false\n[serial]\nserial1=dummy\nserial2=dummy\n");
    env_.Set("SDL_VIDEODRIVER", "dummy");
    env_.Set("SDL_AUDIODRIVER", "dummy");
    env_.Set("HOME", home_);
    env_.Set("TMPDIR", scratch_);
  }
  void TearDown() override {
    if (!bin_.empty() && !test::AwaitPrivateFoldersGone(scratch_))
      ADD_FAILURE() << "a DOSBox did not end within the time allowed and was killed";
  }

  // Puts the stand-in name (e.g. "IPXH.EXE") into dir as its COMMIT.EXE, with a COMMIT.DAT.
  void Install(const std::string& dir, const std::string& name, const std::string& commit_dat) {
    WriteFile(dir + "/COMMIT.EXE", ReadFile(bin_ + "/" + name));
    WriteFile(dir + "/COMMIT.DAT", commit_dat);
  }

  static void StartAs(DosNetworkMode mode, const std::string& address, unsigned port,
                      const std::string& dir) {
    DosNetworkChoice choice;
    choice.mode = mode;
    choice.address = address;
    choice.port = port;
    test::SystemStart(dir + "/COMMIT.EXE", "", dir, choice, test::TestRun());
  }

  // Hosts in host_, joins from join_ once the host's DOSBox has opened its port (as players
  // do: the host first), and waits (bounded) until both DOSBoxes have ended.
  void Play(int type, unsigned port) {
    StartAs(DosNetworkMode::kHost, "", port, host_);
    if (!WaitFor([&] { return PortTaken(type, port); }, std::chrono::seconds(60)))
      ADD_FAILURE() << "the host's DOSBox did not open port " << port;
    StartAs(DosNetworkMode::kJoin, "127.0.0.1", port, join_);
    // The stand-ins give up after about two minutes; a DOSBox still running well after that
    // is killed by its id.
    if (!WaitFor([&] { return ListNames(scratch_).empty(); }, std::chrono::seconds(240))) {
      test::KillProcessesMentioning(scratch_);
      FAIL() << "a DOSBox did not end within the time allowed and was killed";
    }
    EXPECT_TRUE(test::ZombieChildren().empty());
  }

  static std::string Got(const std::string& dir) {
    return Exists(dir + "/GOT.TXT") ? ReadFile(dir + "/GOT.TXT") : "(nothing received)";
  }

  TempDir tmp_;
  const std::string host_ = tmp_ / "host game", join_ = tmp_ / "join game";
  const std::string scratch_ = tmp_ / "scratch", home_ = tmp_ / "home";
  std::string bin_;
  EnvGuard env_;
};

TEST_F(DosBoxNetworkTest, TwoPlayersExchangePacketsThroughTheIpxTunnel) {
  const std::string commit_dat = "[Commit]\r\nCOMMTYPE = 3\r\nNUMPLAYERS = 2\r\n";
  Install(host_, "IPXH.EXE", commit_dat);
  Install(join_, "IPXJ.EXE", commit_dat);
  Play(SOCK_DGRAM, FreePort(SOCK_DGRAM));
  EXPECT_EQ(Got(host_), "IPX PACKET FROM J");
  EXPECT_EQ(Got(join_), "IPX PACKET FROM H");
  EXPECT_EQ(ReadFile(host_ + "/COMMIT.DAT"), commit_dat);
}

TEST_F(DosBoxNetworkTest, TwoPlayersExchangeLinesThroughTheNullModemLink) {
  const std::string commit_dat = "[Commit]\nCOMMTYPE = 1\nCOMPORT = 2\n";
  Install(host_, "SERIALH.EXE", commit_dat);
  Install(join_, "SERIALJ.EXE", commit_dat);
  Play(SOCK_STREAM, FreePort(SOCK_STREAM));
  EXPECT_EQ(Got(host_), "COM LINE FROM J");
  EXPECT_EQ(Got(join_), "COM LINE FROM H");
}

}  // namespace
}  // namespace fnrx
