// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapFactsText.h"

#include <gtest/gtest.h>

#include <string>

#include "MapWriter.h"
#include "TestSupport.h"

namespace fnrx {
namespace {

using test::TestMap;

MapFacts FactsOfMap(const TestMap& m) {
  const std::string bytes = m.Bytes();
  return FactsOf(ParseMap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

TestMap Busy() {
  TestMap m = test::TwoRooms();
  for (int i = 0; i < 12; ++i) m.Sprite(1405, 0);
  for (int i = 0; i < 4; ++i) m.Sprite(1405, 1);
  m.Sprite(60, 0, 0);
  m.Sprite(60, 0, 21);
  m.Sprite(60, 0, 23);
  m.sectors[0].lotag = 32767;
  m.Room(5000, 5000, 64, 32767);
  for (int i = 0; i < 87; ++i) m.Sprite(1680, i % 4);
  return m;
}

TEST(MapFactsText, TooltipLine) {
  EXPECT_EQ(FactsLine(FactsOfMap(Busy())),
            "v7 · 12 DM / 4 co-op starts · 3 keys · 2 secrets · 87 monsters");
  TestMap one = test::TwoRooms();
  one.version = 8;
  one.Sprite(60);
  one.Sprite(1680, 4);
  EXPECT_EQ(FactsLine(FactsOfMap(one)),
            "This map is version 8; the DOS game reads version 7 maps. · v8 · 0 DM / 0 co-op "
            "starts · 1 key · 0 secrets · 1 monster");
  TestMap bad = test::TwoRooms();
  bad.sectors[0].wallptr = 7;
  EXPECT_EQ(FactsLine(FactsOfMap(bad)),
            "This map is damaged: sector 0's walls (4 from wall 7) run past the 8 walls.");
}

// One verdict everywhere: the tooltip's line says what the lines of --map-info and the preview
// say of a map that needs a mod's art.
TEST(MapFactsText, LineAndTextGiveTheSameVerdictOnExtraArt) {
  TestMap m = test::TwoRooms();
  m.Sprite(8445);
  const MapFacts facts = FactsOfMap(m);
  ASSERT_TRUE(facts.NeedsExtraArt());
  EXPECT_NE(FactsLine(facts).find(kNeedsExtraArt), std::string::npos) << FactsLine(facts);
  EXPECT_NE(FactsText("X.MAP", facts).find(kNeedsExtraArt), std::string::npos);
  EXPECT_EQ(FactsLine(FactsOfMap(test::TwoRooms())).find(kNeedsExtraArt), std::string::npos);
}

TEST(MapFactsText, JsonStringEscapesWhatJsonNeedsAndReplacesBrokenUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"E1L1.MAP", "\"E1L1.MAP\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\n\t\x1f\x7f", 5), "\"\\u0001\\u000a\\u0009\\u001f\\u007f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\x82"
       "DUKE",
       "\"\\ufffdDUKE\""},                                       // a CP437 byte
      {"\xc3", "\"\\ufffd\""},                                   // cut sequence
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(JsonString(c.in), c.out);
    EXPECT_EQ(IsValidUtf8(c.in), c.out.find("\\ufffd") == std::string::npos);
  }
}

TEST(MapFactsText, JsonHoldsEveryFieldAsNumbersAndTheReasons) {
  TestMap m = Busy();
  m.start_x = -12;
  m.Sprite(142);
  std::vector<FileFacts> files = {{"/maps/BUSY.MAP", FactsOfMap(m)}};
  TestMap v9 = test::TwoRooms();
  v9.version = 9;
  files.push_back({"new\xff.map", FactsOfMap(v9)});
  const std::string blm = "BLM\x1a....";
  files.push_back({"other.map", FactsOf(ParseMap(reinterpret_cast<const unsigned char*>(blm.data()),
                                                 blm.size()))});
  const std::string json = FactsJson(files);
  const std::string busy =
      "{\"file\": \"/maps/BUSY.MAP\", \"kind\": \"map\", \"version\": 7, \"dos_game_loads\": "
      "true, \"reason\": \"\", \"sectors\": 3, \"walls\": 12, \"sprites\": 107, "
      "\"stray_sprites\": 0, \"stray_sprite_numbers\": [], \"single_player_start\": {\"x\": -12, "
      "\"y\": 512, \"z\": 0, \"angle\": 0, \"sector\": 0}, "
      "\"dukematch_starts\": 12, \"coop_starts\": 4, \"secrets\": 2, \"keys\": {\"blue\": 1, "
      "\"red\": 1, \"yellow\": 1, \"other\": 0}, \"has_exit\": true, \"nuke_buttons\": 1, "
      "\"end_level_sectors\": 0, \"ending_bosses\": 0, \"monsters_by_skill\": [44, 66, 87, 87], "
      "\"monsters_at_no_skill\": 0, \"extent\": {\"min_x\": 0, \"min_y\": 0, \"max_x\": 5064, "
      "\"max_y\": 5064}, \"highest_sprite_tile\": 1680, \"needs_extra_art\": false}";
  EXPECT_NE(json.find(busy), std::string::npos) << json;
  EXPECT_EQ(json.rfind("{\"format_version\": 1, \"maps\": [\n  {", 0), 0u) << json;
  EXPECT_NE(json.find("{\"file\": \"new\\ufffd.map\", \"file_bytes_hex\": \"6e6577ff2e6d6170\", "
                      "\"kind\": \"map\", \"version\": 9, \"dos_game_loads\": false, \"reason\": "
                      "\"This map is version 9; the DOS game reads version 7 maps.\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"file\": \"other.map\", \"kind\": \"other_game\", \"version\": null, "
                      "\"dos_game_loads\": false, \"reason\": \"This is an encrypted map of "
                      "another BUILD game; the DOS game cannot read it.\", \"problem\": \"an "
                      "encrypted map of another BUILD game\"}"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.substr(json.size() - 5), "}\n]}\n");
  EXPECT_EQ(FactsJson({}), "{\"format_version\": 1, \"maps\": []}\n");
}

TEST(MapFactsText, TextForAPerson) {
  TestMap m = Busy();
  m.Sprite(8000);
  const std::string text = FactsText("BUSY.MAP", FactsOfMap(m));
  EXPECT_EQ(text,
            "BUSY.MAP\n"
            "  Version 7; the DOS game loads it.\n"
            "  3 sectors, 12 walls, 107 sprites\n"
            "  Starts: single-player at (512, 512), 12 Dukematch, 4 co-op\n"
            "  Secret places: 2\n"
            "  Keys: 1 blue, 1 red, 1 yellow\n"
            "  Exit: none found (0 nuke buttons, 0 end-of-level sectors)\n"
            "  Monsters by skill 1/2/3/4: 44 / 66 / 87 / 87\n"
            "  Extent: x 0 to 5064, y 0 to 5064\n"
            "  Uses tiles up to 8000: needs art files beyond the game's own\n");
  TestMap bad = test::TwoRooms();
  bad.walls[1].nextsector = 9;
  EXPECT_EQ(FactsText("BAD.MAP", FactsOfMap(bad)),
            "BAD.MAP\n  Not a map the game can read: This map is damaged: wall 1's next sector (9) "
            "is not one of the 2 sectors.\n");
  // A sprite outside every sector is named apart, and the map is read.
  TestMap stray = test::TwoRooms();
  stray.sprites.push_back({0, 0, 0, 1, 0, 9, 0, 0});
  EXPECT_EQ(FactsText("STRAY.MAP", FactsOfMap(stray)),
            "STRAY.MAP\n"
            "  Version 7; the DOS game loads it.\n"
            "  2 sectors, 8 walls, 1 sprite\n"
            "  Outside every sector (left out below, as the engines leave them out): 1 sprite, "
            "number 0\n"
            "  Starts: single-player at (512, 512), 0 Dukematch, 0 co-op\n"
            "  Secret places: 0\n"
            "  Keys: 0 blue, 0 red, 0 yellow\n"
            "  Exit: none found (0 nuke buttons, 0 end-of-level sectors)\n"
            "  Monsters by skill 1/2/3/4: 0 / 0 / 0 / 0\n"
            "  Extent: x 0 to 2048, y 0 to 1024\n");
}

// True when text holds a byte a terminal acts on: C0 controls but LF, DEL, and C1 controls.
bool HoldsRawControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) < 0xa0)
      return true;
  }
  return false;
}

// A name quoted for the shell reads back as the very bytes, and a terminal that shows the
// quoted word acts on none of it (no title change, no screen clearing, no clipboard write).
TEST(ShellQuote, EveryNameReadsBackAsItsBytesAndShowsNoControl) {
  const std::string names[] = {
      "E1L1.MAP",
      "my map.MAP",
      "it's.map",
      "back\\slash.map",
      "\x1b]0;owned\x07.map",
      "\x1b]52;c;b3duZWQ=\x07.map",
      "\x1b[2J\x1b[H.map",
      "bell\x07.map",
      "line\nbreak.map",
      "tab\there.map",
      "cr\r.map",
      "del\x7f.map",
      "quote'\x1b'.map",
      "\x01\x02\x1f.map",
      "c1 csi \xc2\x9b"
      "31m.map",
      "latin1 \xe9t\xe9.map",
      "\xff\xfe.map",
      "half \xc3.map",
      "\xc3\xa9t\xc3\xa9 ok.map",
      "$HOME `id` $(id) ;|&<>*?[]{}~!#.map",
      "x\\x41\x1b.map",
  };
  for (const std::string& name : names) {
    const std::string quoted = ShellQuote(name);
    EXPECT_FALSE(HoldsRawControl(quoted)) << quoted;
    EXPECT_EQ(quoted.find('\n'), std::string::npos) << quoted;
    EXPECT_EQ(test::ShellReadsBack(quoted), name) << quoted;
    // What a person reads of a file name: as it is when it is harmless, else the quoted word.
    const std::string shown = ShownName(name);
    EXPECT_FALSE(HoldsRawControl(shown)) << shown;
    if (shown != name) {
      EXPECT_EQ(shown, quoted);
    }
  }
  // Plain text stays plain; controls are spelled out.
  EXPECT_EQ(ShellQuote("E1L1.MAP"), "E1L1.MAP");
  EXPECT_EQ(ShellQuote("my map.MAP"), "'my map.MAP'");
  EXPECT_EQ(ShellQuote("a\x1b"
                       "b\x07\n\t'\\"),
            "$'a\\eb\\a\\n\\t\\'\\\\'");
  EXPECT_EQ(ShellQuote("\xff.map"), "$'\\xff.map'");
  EXPECT_EQ(ShownName("my map.MAP"), "my map.MAP");
  EXPECT_EQ(ShownText("a\x1b[2Jb\nc\x07\xc2\x9b\xc3\xa9"), "a\\x1b[2Jb\nc\\x07\\xc2\\x9b\xc3\xa9");
}

}  // namespace
}  // namespace fnrx
