// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapFacts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MapWriter.h"
#include "maps/MapFactsText.h"
#include "maps/MapPicture.h"

namespace fnrx {
namespace {

// The name the monster table gives a tile, or nullptr for a tile it does not list.
const char* MonsterName(int tile) {
  for (const MonsterKind& k : MonsterKinds())
    if (k.tile == tile) return k.name;
  return nullptr;
}

using test::TestMap;
using test::TwoRooms;
using test::WWall;

// The facts of a map's bytes, which must be the same whether its records are read into lists
// or looked at where they lie in the bytes.
MapFacts FactsOfMap(const TestMap& m) {
  const std::string bytes = m.Bytes();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const MapFacts listed = FactsOf(ParseMap(data, bytes.size()));
  MapRecords records;
  const MapData checked = CheckMap(data, bytes.size(), &records);
  EXPECT_EQ(FactsJson({{"", FactsOf(checked, records)}}), FactsJson({{"", listed}}));
  // As a file's facts are taken: the layout checked first, the indices on the way through.
  const MapData laid_out = CheckMapLayout(data, bytes.size(), &records);
  EXPECT_EQ(FactsJson({{"", FactsOf(laid_out, records)}}), FactsJson({{"", listed}}));
  return listed;
}

// One fact at a time: a map with only what that fact looks at, and the fact's value.
TEST(MapFacts, EachFactFromItsOwnSprites) {
  struct Case {
    const char* name;
    std::function<void(TestMap*)> build;
    std::function<int(const MapFacts&)> fact;
    int expected;
  };
  const auto dm = [](const MapFacts& f) { return f.dukematch_starts; };
  const auto coop = [](const MapFacts& f) { return f.coop_starts; };
  const auto monsters = [](int skill) {
    return [skill](const MapFacts& f) { return f.monsters_at_skill[skill - 1]; };
  };
  const auto exit = [](const MapFacts& f) { return static_cast<int>(f.HasExit()); };
  const Case cases[] = {
      {"no starts", [](TestMap*) {}, dm, 0},
      {"three Dukematch starts",
       [](TestMap* m) {
         for (int i = 0; i < 3; ++i) m->Sprite(1405, 0);
       },
       dm, 3},
      {"co-op starts are not Dukematch starts",
       [](TestMap* m) {
         m->Sprite(1405, 1);
         m->Sprite(1405, 1);
         m->Sprite(1405, 0);
       },
       coop, 2},
      {"a start of another lotag is neither", [](TestMap* m) { m->Sprite(1405, 2); },
       [](const MapFacts& f) { return f.dukematch_starts + f.coop_starts; }, 0},
      {"another tile with lotag 1 is no start", [](TestMap* m) { m->Sprite(1404, 1); }, coop, 0},
      {"secret sectors",
       [](TestMap* m) {
         m->sectors[0].lotag = 32767;
         m->Room(4096, 0, 512, 32767);
         m->Room(8192, 0, 512, 32766);
       },
       [](const MapFacts& f) { return f.secrets; }, 2},
      {"blue key (palette 0)", [](TestMap* m) { m->Sprite(60, 0, 0); },
       [](const MapFacts& f) { return f.keys_blue; }, 1},
      {"red key (palette 21)",
       [](TestMap* m) {
         m->Sprite(60, 0, 21);
         m->Sprite(60, 0, 21);
       },
       [](const MapFacts& f) { return f.keys_red * 10 + f.keys_blue; }, 20},
      {"yellow key (palette 23)", [](TestMap* m) { m->Sprite(60, 0, 23); },
       [](const MapFacts& f) { return f.keys_yellow; }, 1},
      {"a key of another palette", [](TestMap* m) { m->Sprite(60, 0, 7); },
       [](const MapFacts& f) { return f.keys_other * 10 + f.Keys(); }, 11},
      {"no exit", [](TestMap* m) { m->Sprite(141); }, [](const MapFacts& f) { return f.HasExit(); },
       0},
      {"nuke button", [](TestMap* m) { m->Sprite(142, 32767); },
       [](const MapFacts& f) { return f.nuke_buttons * 10 + f.HasExit(); }, 11},
      {"end-of-level sector (lotag 65535)", [](TestMap* m) { m->sectors[1].lotag = -1; },
       [](const MapFacts& f) { return f.end_level_sectors * 10 + f.HasExit(); }, 11},
      {"end-of-level sector with message (lotag 65534)",
       [](TestMap* m) { m->sectors[0].lotag = -2; },
       [](const MapFacts& f) { return f.end_level_sectors * 10 + f.HasExit(); }, 11},
      {"Battlelord in its own palette ends the level", [](TestMap* m) { m->Sprite(2630, 0, 0); },
       exit, 1},
      {"Battlelord staying put ends the level", [](TestMap* m) { m->Sprite(2631, 2, 0); }, exit, 1},
      {"Cycloid Emperor ends the level", [](TestMap* m) { m->Sprite(2710, 0, 0); }, exit, 1},
      {"Overlord ends the level", [](TestMap* m) { m->Sprite(2760, 0, 0); }, exit, 1},
      {"a lesser Battlelord (palette 21) ends nothing", [](TestMap* m) { m->Sprite(2630, 0, 21); },
       exit, 0},
      {"a lesser Overlord (palette 2) ends nothing", [](TestMap* m) { m->Sprite(2760, 0, 2); },
       exit, 0},
      {"Alien Queen ends the level in any palette",
       [](TestMap* m) {
         m->Sprite(4740, 0, 21);
         m->Sprite(4741, 0, 0);
       },
       [](const MapFacts& f) { return f.ending_bosses * 10 + f.HasExit(); }, 21},
      {"bosses, sectors and buttons are counted apart",
       [](TestMap* m) {
         m->Sprite(2630, 0, 0);
         m->Sprite(142);
         m->sectors[0].lotag = -1;
       },
       [](const MapFacts& f) {
         return f.ending_bosses * 100 + f.nuke_buttons * 10 + f.end_level_sectors;
       },
       111},
      {"monster of lotag 0 is there at skill 1", [](TestMap* m) { m->Sprite(1680, 0); },
       monsters(1), 1},
      {"monster of lotag 3 is not there at skill 2", [](TestMap* m) { m->Sprite(2000, 3); },
       monsters(2), 0},
      {"monster of lotag 3 is there at skill 3", [](TestMap* m) { m->Sprite(2000, 3); },
       monsters(3), 1},
      {"monster of lotag 4 only at skill 4",
       [](TestMap* m) {
         m->Sprite(1820, 4);
         m->Sprite(1680, 1);
       },
       [](const MapFacts& f) {
         return f.monsters_at_skill[0] * 1000 + f.monsters_at_skill[1] * 100 +
                f.monsters_at_skill[2] * 10 + f.monsters_at_skill[3];
       },
       1112},
      {"monster of lotag 5 at no skill", [](TestMap* m) { m->Sprite(2120, 5); },
       [](const MapFacts& f) { return f.monsters_never * 10 + f.monsters_at_skill[3]; }, 10},
      {"a non-monster with a skill lotag", [](TestMap* m) { m->Sprite(51, 2); }, monsters(4), 0},
      {"every listed monster tile counts",
       [](TestMap* m) {
         for (const MonsterKind& k : MonsterKinds()) m->Sprite(k.tile, 1);
       },
       monsters(1), static_cast<int>(MonsterKinds().size())},
      {"highest sprite tile",
       [](TestMap* m) {
         m->Sprite(8445);
         m->Sprite(12);
       },
       [](const MapFacts& f) { return f.highest_sprite_tile * 10 + f.NeedsExtraArt(); }, 84451},
      {"original art only", [](TestMap* m) { m->Sprite(6143); },
       [](const MapFacts& f) { return f.NeedsExtraArt(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMap m = TwoRooms();
    c.build(&m);
    const MapFacts f = FactsOfMap(m);
    ASSERT_EQ(f.kind, MapKind::kMap) << f.problem;
    EXPECT_EQ(c.fact(f), c.expected);
  }
}

TEST(MapFacts, CountsStartAndExtent) {
  TestMap m = TwoRooms();
  m.start_x = 300;
  m.start_y = -40;
  m.start_z = 9;
  m.start_ang = 1024;
  m.start_sector = 1;
  m.Room(-5000, 7000, 100);
  m.Sprite(2000, 0, 0, 99999, -99999);  // sprites do not stretch the extent
  const MapFacts f = FactsOfMap(m);
  EXPECT_EQ(f.version, 7);
  EXPECT_EQ(f.dos_refusal, "");
  EXPECT_EQ(f.sectors, 3);
  EXPECT_EQ(f.walls, 12);
  EXPECT_EQ(f.sprites, 1);
  EXPECT_EQ(f.start_x, 300);
  EXPECT_EQ(f.start_y, -40);
  EXPECT_EQ(f.start_z, 9);
  EXPECT_EQ(f.start_angle, 1024);
  EXPECT_EQ(f.start_sector, 1);
  EXPECT_EQ(f.min_x, -5000);
  EXPECT_EQ(f.max_x, 2048);
  EXPECT_EQ(f.min_y, 0);
  EXPECT_EQ(f.max_y, 7100);
}

TEST(MapFacts, ExtentWithoutWallsComesFromTheStartAndSprites) {
  TestMap m;
  m.sectors.push_back({0, 0, 0});
  m.start_x = 10;
  m.start_y = 20;
  m.Sprite(1, 0, 0, -30, 400);
  const MapFacts f = FactsOfMap(m);
  ASSERT_EQ(f.kind, MapKind::kMap) << f.problem;
  EXPECT_EQ(f.min_x, -30);
  EXPECT_EQ(f.max_x, 10);
  EXPECT_EQ(f.min_y, 20);
  EXPECT_EQ(f.max_y, 400);
}

TEST(MapFacts, MapsThatAreNotReadableHaveOnlyTheirReason) {
  TestMap m = TwoRooms();
  m.version = 9;
  m.Sprite(1405);
  MapFacts f = FactsOfMap(m);
  EXPECT_EQ(f.kind, MapKind::kMap);
  EXPECT_EQ(f.dukematch_starts, 1);
  EXPECT_EQ(f.dos_refusal, "This map is version 9; the DOS game reads version 7 maps.");

  m.version = 7;
  m.walls[0].point2 = 99;
  f = FactsOfMap(m);
  EXPECT_EQ(f.kind, MapKind::kDamaged);
  EXPECT_EQ(f.dukematch_starts, 0);
  EXPECT_EQ(f.walls, 0);
  EXPECT_EQ(f.problem, "wall 0's next point (99) is not one of the 8 walls");
  EXPECT_EQ(f.dos_refusal, "This map is damaged: " + f.problem + ".");
}

// The monsters of the game as its DEFS.CON numbers their tiles, in every pose a map places
// them in; tiles between them (dead bodies, parts, other frames) are none.
// Sprites outside every sector are counted and named apart and count for nothing else: not as
// starts, keys, monsters or exits, not in the extent, not in the picture.
TEST(MapFacts, StraySpritesAreCountedApartAndLeftOutOfTheRest) {
  TestMap m = TwoRooms();
  m.version = 8;
  m.Sprite(1405, 0);                              // a Dukematch start inside sector 0
  m.Sprite(1405, 0, 0, 900000, 900000, 0, 4095);  // a start outside every sector
  m.Sprite(142, 0, 0, 100, 100, 0, 2);            // a nuke button past the last sector
  m.Sprite(60, 0, 0, 100, 100, 0, -1);            // a key of no sector
  for (int i = 0; i < 12; ++i) m.Sprite(2000, 1, 0, 100, 100, 0, 4095);  // monsters, strays
  m.Sprite(2000, 1, 0, 100, 100, 0, 1);                                  // a monster inside
  const MapFacts f = FactsOfMap(m);
  ASSERT_EQ(f.kind, MapKind::kMap) << f.problem;
  EXPECT_EQ(f.sprites, 17);
  EXPECT_EQ(f.stray_sprites, 15);
  EXPECT_EQ(f.stray_sprite_numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(f.dukematch_starts, 1);
  EXPECT_EQ(f.Keys(), 0);
  EXPECT_FALSE(f.HasExit());
  EXPECT_EQ(f.monsters_at_skill[kSkills - 1], 1);
  EXPECT_LT(f.max_x, 900000);
  EXPECT_EQ(f.dos_refusal, "This map is version 8; the DOS game reads version 7 maps.");

  const std::string text = FactsText("ROCH.MAP", f);
  EXPECT_NE(text.find("2 sectors, 8 walls, 17 sprites"), std::string::npos) << text;
  EXPECT_NE(text.find("15 sprites, numbers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 5 more"),
            std::string::npos)
      << text;
  EXPECT_NE(FactsLine(f).find("15 sprites outside every sector"), std::string::npos);
  const std::string json = FactsJson({{"ROCH.MAP", f}});
  EXPECT_NE(json.find("\"stray_sprites\": 15, \"stray_sprite_numbers\": [1, 2, 3, 4, 5, 6, 7, 8, "
                      "9, 10]"),
            std::string::npos)
      << json;

  const std::string bytes = m.Bytes();
  const MapData map = ParseMap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const MapPictureGeometry pic = PictureOf(map, 200, 200);
  EXPECT_FALSE(pic.segments.empty());
  EXPECT_EQ(pic.starts.size(), 2u);  // the header's and the one inside
  EXPECT_TRUE(pic.keys.empty());
  EXPECT_EQ(pic.monsters.size(), 1u);
}

TEST(MapFacts, MonsterTableFollowsTheGamesTiles) {
  const struct {
    int tile;
    const char* name;  // nullptr: no monster
  } cases[] = {
      {1680, "Assault Trooper"},
      {1682, "Assault Trooper (stays put)"},
      {1710, nullptr},  // a frame of the trooper's walk, placed by no map
      {1734, nullptr},  // a dead trooper
      {1741, "Assault Trooper (on toilet)"},
      {1742, "Assault Trooper (sitting)"},
      {1744, "Assault Trooper (ducking)"},
      {1821, "Octabrain (stays put)"},
      {1921, "Assault Commander (stays put)"},
      {2001, "Pig Cop (stays put)"},
      {2121, "Assault Enforcer (stays put)"},
      {2630, "Battlelord"},
      {2631, "Battlelord (stays put)"},
      {2660, nullptr},  // the Battlelord shooting, a frame
      {2710, "Cycloid Emperor"},
      {2760, "Overlord"},
      {4611, "Protector Drone (stays put)"},
      {4670, "Protector Drone (hanging)"},
      {4671, nullptr},  // a dead hanging drone
      {4690, "Protector Drone (jumping)"},
      {4740, "Alien Queen"},
      {4741, "Alien Queen (stays put)"},
      {4742, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tile);
    const char* name = MonsterName(c.tile);
    EXPECT_EQ(name == nullptr, c.name == nullptr);
    if (name && c.name) {
      EXPECT_STREQ(name, c.name);
    }
    // A map's facts count it at every skill when its lotag is 1.
    TestMap m = TwoRooms();
    m.Sprite(c.tile, 1);
    EXPECT_EQ(FactsOfMap(m).monsters_at_skill[0], c.name ? 1 : 0);
  }
}

// The walls are taken two at a time; an odd count, and an extreme point or a fault in any
// place, including the last wall, must be found all the same.
TEST(MapFacts, EveryWallCountsWhereverItIs) {
  for (int n = 1; n <= 7; ++n) {
    for (int at = 0; at < n; ++at) {
      SCOPED_TRACE(std::to_string(n) + " walls, wall " + std::to_string(at));
      TestMap m;
      m.sectors.push_back({0, n, 0});
      for (int i = 0; i < n; ++i) m.walls.push_back({10 * i, -10 * i, (i + 1) % n, -1, -1});
      m.walls[static_cast<std::size_t>(at)].x = -70000;
      m.walls[static_cast<std::size_t>(at)].y = 90000;
      MapFacts f = FactsOfMap(m);
      ASSERT_EQ(f.kind, MapKind::kMap) << f.problem;
      EXPECT_EQ(f.min_x, -70000);
      EXPECT_EQ(f.max_x, n == 1 ? -70000 : 10 * (n - 1 == at ? n - 2 : n - 1));
      EXPECT_EQ(f.max_y, 90000);
      EXPECT_EQ(f.min_y, n == 1 ? 90000 : -10 * (n - 1 == at ? n - 2 : n - 1));

      const std::string wall = "wall " + std::to_string(at);
      struct Fault {
        std::function<void(WWall*)> make;
        std::string problem;
      };
      const Fault faults[] = {
          {[n](WWall* w) { w->point2 = n; },
           "'s next point (" + std::to_string(n) + ") is not one of the"},
          {[](WWall* w) { w->point2 = -1; }, "'s next point (-1) is not one of the"},
          {[n](WWall* w) { w->nextwall = n; },
           "'s other side (" + std::to_string(n) + ") is not one of the"},
          {[](WWall* w) { w->nextwall = -2; }, "'s other side (-2) is not one of the"},
          {[](WWall* w) { w->nextsector = 1; }, "'s next sector (1) is not one of the"},
          {[](WWall* w) { w->nextsector = -32768; }, "'s next sector (-32768) is not one of the"},
      };
      for (const Fault& fault : faults) {
        TestMap bad = m;
        fault.make(&bad.walls[static_cast<std::size_t>(at)]);
        f = FactsOfMap(bad);
        EXPECT_EQ(f.kind, MapKind::kDamaged);
        EXPECT_EQ(f.problem.rfind(wall + fault.problem, 0), 0u) << f.problem;
      }
    }
  }
}

TEST(MapFacts, MonsterTableIsSortedWithoutRepeats) {
  // The facts' role table is built from this list; a tile listed twice would be named twice.
  const auto& kinds = MonsterKinds();
  for (std::size_t i = 1; i < kinds.size(); ++i) EXPECT_LT(kinds[i - 1].tile, kinds[i].tile);
  for (const MonsterKind& k : kinds) EXPECT_STREQ(MonsterName(k.tile), k.name);
  EXPECT_EQ(MonsterName(1405), nullptr);
  // The table the facts use says the same for every tile.
  for (int tile = -1; tile <= 65536; ++tile)
    ASSERT_EQ(IsMonsterTile(tile), MonsterName(tile) != nullptr) << tile;
  EXPECT_EQ(MonsterName(60), nullptr);
}

}  // namespace
}  // namespace fnrx
