// SPDX-License-Identifier: GPL-3.0-or-later
// What a DOSBox start of COMMIT.EXE gets for a network game: the link COMMIT.DAT names, the
// lines for each link and mode, and that nothing the player types can become a further line.
#include "netplay/DosNetwork.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "os/IOError.h"

namespace fnrx {
namespace {

using test::ErrorOf;
using test::MakeDir;
using test::TempDir;
using test::WriteFile;
using Lines = std::vector<std::string>;

// Nothing is checked here, so bad addresses and out-of-range ports reach MakeDosNetworkPart
// exactly as a test wrote them.
DosNetworkChoice Choice(DosNetworkMode mode, const std::string& address = "", unsigned port = 213) {
  DosNetworkChoice c;
  c.mode = mode;
  c.address = address;
  c.port = port;
  return c;
}

// The default of 2 matches what ParseCommitLink gives for a file without COMPORT, so Link(1)
// stands for a COMMIT.DAT that holds only COMMTYPE = 1.
CommitLink Link(int commtype, int comport = 2) {
  CommitLink l;
  l.commtype = commtype;
  l.comport = comport;
  return l;
}

// Each row goes straight to MakeDosNetworkPart, with no file involved. The config text and the
// command list are compared whole, so a surplus line fails a row just as a missing one does.
TEST(DosNetworkPart, EachLinkAndModeGetsItsLines) {
  const auto kHost = DosNetworkMode::kHost, kJoin = DosNetworkMode::kJoin,
             kLocal = DosNetworkMode::kLocal;
  const auto kIpx = DosNetworkPart::Probe::kIpxTunnel, kNone = DosNetworkPart::Probe::kNone;
  struct Case {
    CommitLink link;
    DosNetworkChoice choice;
    std::string config;
    Lines before;
    // Only the row that joins over IPX expects a probe; joining over a serial cable expects kNone.
    DosNetworkPart::Probe probe;
  };
  // The kLocal rows carry an address and a port on purpose: the mode alone must keep them out of
  // the result. Joining over IPX expects the same connect command three times, while hosting
  // expects its command once. Port 65535 is the highest one allowed and must come through
  // unchanged.
  const Case cases[] = {
      // IPX network (COMMTYPE 3).
      {Link(3), Choice(kLocal, "10.0.0.7", 4000), "", {}, kNone},
      {Link(3), Choice(kHost, "", 4000), "[ipx]\nipx=true\n", {"ipxnet startserver 4000"}, kNone},
      {Link(3),
       Choice(kJoin, "10.0.0.7", 4000),
       "[ipx]\nipx=true\n",
       {"ipxnet connect 10.0.0.7 4000", "ipxnet connect 10.0.0.7 4000",
        "ipxnet connect 10.0.0.7 4000"},
       kIpx},
      // Serial cable (COMMTYPE 1) on COMPORT, 2 when COMMIT.DAT names none.
      {Link(1), Choice(kLocal, "10.0.0.7", 4000), "", {}, kNone},
      {Link(1),
       Choice(kHost, "", 4000),
       "[serial]\nserial2=nullmodem port:4000 transparent:1\n",
       {},
       kNone},
      {Link(1),
       Choice(kJoin, "duke.example.org", 23),
       "[serial]\nserial2=nullmodem server:duke.example.org port:23 transparent:1\n",
       {},
       kNone},
      {Link(1, 1),
       Choice(kJoin, "10.0.0.7", 4000),
       "[serial]\nserial1=nullmodem server:10.0.0.7 port:4000 transparent:1\n",
       {},
       kNone},
      {Link(1, 4),
       Choice(kHost, "", 65535),
       "[serial]\nserial4=nullmodem port:65535 transparent:1\n",
       {},
       kNone},
      // Modem (COMMTYPE 2) and no COMMTYPE: the player's own DOSBox settings hold.
      {Link(2), Choice(kHost, "", 4000), "", {}, kNone},
      {Link(2), Choice(kJoin, "10.0.0.7", 4000), "", {}, kNone},
      {Link(0), Choice(kHost, "", 4000), "", {}, kNone},
      {Link(0), Choice(kJoin, "10.0.0.7", 4000), "", {}, kNone},
      {Link(7), Choice(kJoin, "10.0.0.7", 4000), "", {}, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("COMMTYPE " + std::to_string(c.link.commtype) + ", mode " +
                 std::to_string(static_cast<int>(c.choice.mode)));
    const DosNetworkPart part = MakeDosNetworkPart("COMMIT.EXE", c.link, c.choice);
    EXPECT_EQ(part.config, c.config);
    EXPECT_EQ(part.before_program, c.before);
    EXPECT_EQ(part.probe, c.probe);
    // The probe's address and port are compared only where a probe is expected; for the other rows
    // this test leaves those fields open.
    if (c.probe == kIpx) {
      EXPECT_EQ(part.probe_address, c.choice.address);
      EXPECT_EQ(part.probe_port, c.choice.port);
    }
  }
}

// Link and choice are a pair that does yield a command for COMMIT.EXE, so an empty result can only
// come from the program's name. COMMIT.EX_ and COMMIT show that a matching beginning is not
// enough.
TEST(DosNetworkPart, OnlyTheMultiplayerDriverGetsAny) {
  const DosNetworkChoice host = Choice(DosNetworkMode::kHost, "", 4000);
  for (const char* program : {"DUKE3D.EXE", "SETUP.EXE", "BUILD.EXE", "COMMIT.EX_", "COMMIT"}) {
    const DosNetworkPart part = MakeDosNetworkPart(program, Link(3), host);
    EXPECT_EQ(part.config, "") << program;
    EXPECT_TRUE(part.before_program.empty()) << program;
  }
  // The name is matched without regard to case.
  EXPECT_EQ(MakeDosNetworkPart("commit.exe", Link(3), host).before_program,
            Lines{"ipxnet startserver 4000"});
}

// Both link types are tried because the address lands in two different places: in an ipxnet
// command for COMMTYPE 3, and in a serial line of the config for COMMTYPE 1.
TEST(DosNetworkPart, NoAddressOrPortCanAddALineASectionOrACommand) {
  const char* hostile[] = {
      "10.0.0.7\nexit",
      "10.0.0.7\r\n[autoexec]",
      "host\rdel *.*",
      "host [dos]",
      "10.0.0.7 4000 & del c:\\*.*",
      "a|b",
      "a>C:\\GAME.CON",
      "a%PATH%",
      "host port:99",
      "",
      " ",
      "-host",
      "host-",
      "999.1.2.3",
      "1.2.3",
      "::1::2",
      "[::1]",
      "h\x01st",
      "h\xC3\xA9st",
  };
  for (const char* address : hostile) {
    for (int commtype : {1, 3}) {
      SCOPED_TRACE(std::string("address [") + address + "], COMMTYPE " + std::to_string(commtype));
      EXPECT_FALSE(IsValidNetworkAddress(address));
      // The exact message is compared, so neither a call that goes through nor one refused for
      // another reason can pass.
      EXPECT_EQ(ErrorOf([&] {
                  MakeDosNetworkPart("COMMIT.EXE", Link(commtype),
                                     Choice(DosNetworkMode::kJoin, address, 4000));
                }),
                "The address of the game to join is not a valid host name or address.");
    }
  }
  // 0 and 65536 lie just outside the range. 4000000000 fits an unsigned but would turn negative in
  // a 32-bit int, so a check made after such a conversion could miss the upper bound.
  for (unsigned port : {0u, 65536u, 4000000000u}) {
    EXPECT_EQ(ErrorOf([&] {
                MakeDosNetworkPart("COMMIT.EXE", Link(3), Choice(DosNetworkMode::kHost, "", port));
              }),
              "The network port must be a number from 1 to 65535.");
  }
}

TEST(DosNetworkPart, AddressesOfEveryKindAreAccepted) {
  for (const char* address :
       {"localhost", "duke-host", "game.example.org", "a1.b2.c3", "10.0.0.7", "255.255.255.255",
        "::1", "fe80::1", "2001:db8::8:800:200c:417a", "::ffff:192.0.2.1"}) {
    EXPECT_TRUE(IsValidNetworkAddress(address)) << address;
    EXPECT_NO_THROW(
        MakeDosNetworkPart("COMMIT.EXE", Link(3), Choice(DosNetworkMode::kJoin, address, 213)))
        << address;
  }
  // A part between dots may have 63 characters. Two such parts make 127 characters and pass, while
  // a single part of 64 fails, so the limit holds for each part and not for the whole name.
  EXPECT_TRUE(IsValidNetworkAddress(std::string(63, 'a') + "." + std::string(63, 'b')));
  EXPECT_FALSE(IsValidNetworkAddress(std::string(64, 'a')));
  EXPECT_FALSE(IsValidNetworkAddress("a..b"));
}

TEST(CommitLink, ReadsCommTypeAndComPortAsTheGameWritesThem) {
  struct Case {
    std::string bytes;
    int commtype, comport;
  };
  // A value counts only if all of it is a number: "3 junk" gives 0, not 3. A COMPORT of 9 or 0
  // falls back to 2 and leaves COMMTYPE as read. The Ctrl-Z row splits its literal because the C
  // of COMMTYPE would otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {"[Commit]\r\nCOMMTYPE = 3\r\nCOMPORT = 2\r\n", 3, 2},
      {"[Commit]\nCOMMTYPE = 1\nCOMPORT = 1\n", 1, 1},
      {"commtype=1\r\ncomport=4", 1, 4},
      {"  CommType\t=\t1  \r\n", 1, 2},
      {";COMMTYPE = 1\r\nCOMMTYPE = 3\r\n", 3, 2},  // a comment line has no '=' before the key
      {"COMMTYPE = x\r\n", 0, 2},
      {"COMMTYPE = 3 junk\r\n", 0, 2},
      {"COMMTYPE = -3\r\n", 0, 2},
      {"COMMTYPE =\r\n", 0, 2},
      {"NUMPLAYERS = 2\r\n", 0, 2},
      {"COMMTYPE = 1\r\nCOMPORT = 9\r\n", 1, 2},
      {"COMMTYPE = 1\r\nCOMPORT = 0\r\n", 1, 2},
      {"COMMTYPE = 1\r\n\x1A"
       "COMMTYPE = 3\r\n",
       1, 2},                                 // Ctrl-Z ends the text
      {"COMMTYPE = 1\rCOMPORT = 1\r", 1, 1},  // lone CRs end lines too
      {"", 0, 2},
  };
  for (const Case& c : cases) {
    const CommitLink link = ParseCommitLink(c.bytes);
    EXPECT_EQ(link.commtype, c.commtype) << c.bytes;
    EXPECT_EQ(link.comport, c.comport) << c.bytes;
  }
  const CommitLink real = ReadCommitLink(test::FixturePath("real/duke3d-1.3d-sementsul-mydisk"));
  EXPECT_EQ(real.commtype, 3);
  EXPECT_EQ(real.comport, 2);
}

TEST(CommitLink, AnythingUnreadableCountsAsNotSet) {
  TempDir tmp;
  // Found without regard to case.
  MakeDir(tmp / "lower");
  WriteFile(tmp / "lower/commit.dat", "COMMTYPE = 1\r\n");
  // This must give 1: it shows that the zeros below come from the state of each file and not from
  // a lookup that finds nothing.
  EXPECT_EQ(ReadCommitLink(tmp / "lower").commtype, 1);
  // Missing; a directory; a FIFO nobody writes to (must not hang); unreadable.
  MakeDir(tmp / "none");
  EXPECT_EQ(ReadCommitLink(tmp / "none").commtype, 0);
  MakeDir(tmp / "dir");
  MakeDir(tmp / "dir/COMMIT.DAT");
  EXPECT_EQ(ReadCommitLink(tmp / "dir").commtype, 0);
  MakeDir(tmp / "fifo");
  ASSERT_EQ(::mkfifo((tmp / "fifo/COMMIT.DAT").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would stall
  // the whole test run here.
  EXPECT_EQ(ReadCommitLink(tmp / "fifo").commtype, 0);
  EXPECT_EQ(ReadCommitLink(tmp / "missing-dir").commtype, 0);
  // A huge file is read only in part: a COMMTYPE far beyond the start is not seen.
  MakeDir(tmp / "huge");
  // The line break after the 1048576 semicolons puts COMMTYPE on a line of its own, where it would
  // count if the reader got that far.
  WriteFile(tmp / "huge/COMMIT.DAT", std::string(1 << 20, ';') + "\r\nCOMMTYPE = 1\r\n");
  EXPECT_EQ(ReadCommitLink(tmp / "huge").commtype, 0);
}

TEST(DosNetworkPart, TheStartUsesTheChoiceItIsGivenAndTheGamesCommitDat) {
  TempDir tmp;
  MakeDir(tmp / "game");
  WriteFile(tmp / "game/COMMIT.DAT", "[Commit]\r\nCOMMTYPE = 3\r\n");
  // COMMIT.DAT names IPX here, yet a default choice must add nothing to the config.
  EXPECT_EQ(DosNetworkPartFor(tmp / "game/COMMIT.EXE", tmp / "game", DosNetworkChoice{}).config,
            "");

  const DosNetworkChoice join = Choice(DosNetworkMode::kJoin, "127.0.0.1", 4321);
  // The program is now a full path, where the tests above pass a bare name.
  const DosNetworkPart part = DosNetworkPartFor(tmp / "game/COMMIT.EXE", tmp / "game", join);
  EXPECT_EQ(part.config, "[ipx]\nipx=true\n");
  EXPECT_EQ(part.before_program.at(0), "ipxnet connect 127.0.0.1 4321");
  EXPECT_EQ(DosNetworkPartFor(tmp / "game/DUKE3D.EXE", tmp / "game", join).config, "");
  EXPECT_EQ(JoinFailedMessage("127.0.0.1", 4321), "Could not join the game at 127.0.0.1:4321.");
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  EXPECT_EQ(JoinFailedMessage("::1", 213), "Could not join the game at [::1]:213.");
}

}  // namespace
}  // namespace fnrx
