// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/GameExchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/MapWriter.h"
#include "TestSupport.h"

namespace fnrx {
namespace {

using test::TempDir;

const std::string kHexA(64, 'a');
const std::string kHexB(64, 'b');

GameDescription Sample() {
  GameDescription d;
  d.map_name = "E1L9.MAP";
  d.map = {1234, kHexA};
  d.scripts[0] = {true, {100, kHexB}};
  d.scripts[2] = {true, {7, kHexA}};
  return d;
}

TEST(GameExchange, DocumentReadsBackAsWritten) {
  for (GameDescription d : {Sample(), GameDescription()}) {
    const std::string text = DescriptionDocument(d);
    EXPECT_LE(text.size(), kMaxDescriptionBytes);
    GameDescription back;
    back.map_name = "junk";
    EXPECT_EQ(ParseDescription(text, &back), "");
    EXPECT_TRUE(back == d) << text;
  }
  EXPECT_EQ(DescriptionDocument(Sample()),
            "FNRX32-GAME 1\nmap E1L9.MAP 1234 " + kHexA + "\nscript GAME.CON 100 " + kHexB +
                "\nscript USER.CON absent\nscript DEFS.CON 7 " + kHexA + "\n");
}

TEST(GameExchange, LinesOfALaterVersionAreSkipped) {
  GameDescription back;
  const std::string text = "FNRX32-GAME 1\nmode dukematch\nscript EXTRA.CON 1 " + kHexA +
                           "\nmap none\nscript GAME.CON absent\nscript USER.CON absent\n"
                           "script DEFS.CON absent\n";
  EXPECT_EQ(ParseDescription(text, &back), "");
  EXPECT_TRUE(back == GameDescription());
}

TEST(GameExchange, MalformedDocumentsAreRefusedAndChangeNothing) {
  const std::string tail =
      "script GAME.CON absent\nscript USER.CON absent\nscript DEFS.CON absent\n";
  const std::string ok_map = "map E1L9.MAP 10 " + kHexA + "\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"other program", "HTTP/1.1 200 OK\n"},
      {"other version", "FNRX32-GAME 2\nmap none\n" + tail},
      {"no line end", "FNRX32-GAME 1\nmap none\n" + tail.substr(0, tail.size() - 1)},
      {"slash in name", "FNRX32-GAME 1\nmap ../E1L9.MAP 10 " + kHexA + "\n" + tail},
      {"dot dot", "FNRX32-GAME 1\nmap ...MAP 10 " + kHexA + "\n" + tail},
      {"backslash", "FNRX32-GAME 1\nmap A\\B.MAP 10 " + kHexA + "\n" + tail},
      {"long name", "FNRX32-GAME 1\nmap ABCDEFGHI.MAP 10 " + kHexA + "\n" + tail},
      {"other extension", "FNRX32-GAME 1\nmap E1L9.EXE 10 " + kHexA + "\n" + tail},
      {"control byte", "FNRX32-GAME 1\nmap E1\x01L.MAP 10 " + kHexA + "\n" + tail},
      {"carriage return", "FNRX32-GAME 1\r\nmap none\n" + tail},
      {"high byte", "FNRX32-GAME 1\nmap \xc3\xa4.MAP 10 " + kHexA + "\n" + tail},
      {"map too large", "FNRX32-GAME 1\nmap E1L9.MAP 8388609 " + kHexA + "\n" + tail},
      {"size overflow", "FNRX32-GAME 1\nmap E1L9.MAP 99999999999999999999 " + kHexA + "\n" + tail},
      {"negative size", "FNRX32-GAME 1\nmap E1L9.MAP -1 " + kHexA + "\n" + tail},
      {"upper-case digest", "FNRX32-GAME 1\nmap E1L9.MAP 10 " + std::string(64, 'A') + "\n" + tail},
      {"short digest", "FNRX32-GAME 1\nmap E1L9.MAP 10 abc\n" + tail},
      {"two maps", "FNRX32-GAME 1\n" + ok_map + ok_map + tail},
      {"no map", "FNRX32-GAME 1\n" + tail},
      {"script missing", "FNRX32-GAME 1\nmap none\nscript GAME.CON absent\n"},
      {"script twice", "FNRX32-GAME 1\nmap none\n" + tail + "script GAME.CON absent\n"},
      {"bad script", "FNRX32-GAME 1\nmap none\nscript GAME.CON 12\n" + tail.substr(23)},
      {"too long", "FNRX32-GAME 1\nmap none\n" + tail + std::string(4096, '#') + "\n"},
  };
  for (const auto& c : cases) {
    GameDescription d = Sample();
    const std::string why = ParseDescription(c.text, &d);
    EXPECT_NE(why, "") << c.what;
    EXPECT_TRUE(d == Sample()) << c.what;
  }
}

TEST(GameExchange, DosMapNames) {
  for (const char* good : {"E1L9.MAP", "a.map", "MY_MAP-2.Map", "12345678.MAP"})
    EXPECT_TRUE(IsValidDosMapName(good)) << good;
  for (const char* bad : {"", ".MAP", "E1L9", "E1L9.MA", "E1L9.MAPS", "123456789.MAP", "A B.MAP",
                          "A/B.MAP", "..MAP", "A.B.MAP", "A\\.MAP", "A\t.MAP", "CON.DAT"})
    EXPECT_FALSE(IsValidDosMapName(bad)) << bad;
}

// DOS opens a device whatever the extension: a host's map named like one never reaches the
// game (CON hangs it, NUL reads zeros, AUX reads nothing), and the joiner is told why.
TEST(GameExchange, AHostsMapNamedLikeADosDeviceIsRefused) {
  const std::string tail =
      "script GAME.CON absent\nscript USER.CON absent\nscript DEFS.CON absent\n";
  for (const char* device :
       {"CON.MAP", "con.map", "NUL.MAP", "Aux.Map", "PRN.MAP", "COM1.MAP", "com9.map", "LPT1.MAP",
        "lpt9.MAP", "CON", "NUL", "AUX", "COM1", "CLOCK$", "CLOCK$.MAP"}) {
    EXPECT_FALSE(IsValidDosMapName(device)) << device;
    GameDescription d = Sample();
    const std::string why = ParseDescription(
        "FNRX32-GAME 1\nmap " + std::string(device) + " 10 " + kHexA + "\n" + tail, &d);
    EXPECT_NE(why.find("DOS device"), std::string::npos) << device << ": " << why;
    EXPECT_TRUE(d == Sample()) << device;
  }
  // Names that only begin like a device are files to DOS.
  for (const char* file : {"CONS.MAP", "COM0.MAP", "COM10.MAP", "LPT0.MAP", "NULL.MAP", "AUX1.MAP"})
    EXPECT_TRUE(IsValidDosMapName(file)) << file;
}

TEST(GameExchange, DescribeGameReadsScriptsAndMap) {
  TempDir dir;
  test::WriteFile(dir / "GAME.CON", "define A 1\r\n");
  test::WriteFile(dir / "DEFS.CON", "define B 2\r\n");
  const std::string map = test::SmallMap(2, 'd');
  test::WriteFile(dir / "E1L9.MAP", map);
  GameDescription d;
  std::string bytes;
  ASSERT_EQ(DescribeGame(dir.Path() + "/", dir / "E1L9.MAP", "E1L9.MAP", &d, &bytes).Error(), "");
  EXPECT_EQ(bytes, map);
  EXPECT_EQ(d.map.sha256, Sha256Hex(map));
  EXPECT_TRUE(d.scripts[0].present);
  EXPECT_FALSE(d.scripts[1].present);
  EXPECT_EQ(d.scripts[2].digest.size, 12u);
  // A map whose name the DOS game could not be given is not described.
  EXPECT_NE(DescribeGame(dir.Path() + "/", dir / "E1L9.MAP", "long name.map", &d).Error(), "");
}

// What the host serves to every peer is the chosen map's own file, and only a BUILD map: a
// link in the maps folder (to a private key, or even to a map) or a file of other bytes is
// never described, so nothing of it is ever served.
TEST(GameExchange, OnlyARegularFileThatIsABuildMapIsDescribed) {
  TempDir dir;
  const std::string game = dir.Path() + "/";
  const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n";
  test::WriteFile(dir / "id_ed25519", secret);
  test::WriteFile(dir / "REAL.MAP", test::SmallMap(1, 'r'));
  ASSERT_EQ(::symlink((dir / "id_ed25519").c_str(), (dir / "KEY.MAP").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "REAL.MAP").c_str(), (dir / "LINKED.MAP").c_str()), 0);
  test::WriteFile(dir / "TEXT.MAP", secret);
  ASSERT_EQ(::mkfifo((dir / "FIFO.MAP").c_str(), 0600), 0);
  test::MakeDir(dir / "DIR.MAP");
  for (const char* name : {"KEY.MAP", "LINKED.MAP", "TEXT.MAP", "FIFO.MAP", "DIR.MAP"}) {
    GameDescription d;
    d.map_name = "UNCHANGED.MAP";
    std::string bytes = "untouched";
    EXPECT_NE(DescribeGame(game, dir / name, "E1L9.MAP", &d, &bytes).Error(), "") << name;
    EXPECT_EQ(d.map_name, "UNCHANGED.MAP") << name;
    EXPECT_EQ(bytes.find("PRIVATE"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace fnrx
