// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "MapWriter.h"
#include "TestSupport.h"

namespace fnrx {
namespace {

using test::TestMap;
using test::TwoRooms;

// Builds map files in memory, damages or resizes them, and checks what the reader makes of the
// bytes and what reason it gives for the DOS game refusing them. Most tests go from a TestMap
// through its bytes to the parsed map, and the last but one reads real files to cover lookup, file
// types and the size limit. Three outcomes are kept apart: a sound map the DOS game loads, a sound
// map beyond what it can load, and a file that is no usable map. Problems are compared word for
// word, since they become part of the refusal shown to the user.
MapData Parse(const std::string& bytes) {
  return ParseMap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Asks for the refusal straight from the bytes. DosGameRefusal also takes a parsed map, and the
// tests hold both forms to the same answer.
std::string Refusal(const std::string& bytes) {
  return DosGameRefusal(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(MapReader, ReadsEveryFieldFromItsPlace) {
  TestMap m = TwoRooms();
  // Neither -70000 nor 123456 fits in 16 bits, so a start position read too narrowly or without
  // its sign would show.
  m.start_x = -70000;
  m.start_y = 123456;
  m.start_z = -8192;
  m.start_ang = 1536;
  m.start_sector = 1;
  m.sectors[1].lotag = 32767;
  // In order: x, y, z, picnum, pal, sectnum, ang, lotag.
  m.sprites.push_back({-5, 6000, -77, 1405, 21, 1, 512, 1});
  const MapData map = Parse(m.Bytes());
  ASSERT_EQ(map.kind, MapKind::kMap) << map.problem;
  EXPECT_EQ(map.version, 7);
  EXPECT_EQ(map.start_x, -70000);
  EXPECT_EQ(map.start_y, 123456);
  EXPECT_EQ(map.start_z, -8192);
  EXPECT_EQ(map.start_ang, 1536);
  EXPECT_EQ(map.start_sector, 1);
  ASSERT_EQ(map.sectors.size(), 2u);
  // The second room's walls begin right after the first room's four, numbered 0 to 3.
  EXPECT_EQ(map.sectors[1].wallptr, 4);
  EXPECT_EQ(map.sectors[1].wallnum, 4);
  EXPECT_EQ(map.sectors[1].lotag, 32767);
  ASSERT_EQ(map.walls.size(), 8u);
  EXPECT_EQ(map.walls[2].x, 1024);
  EXPECT_EQ(map.walls[2].y, 1024);
  // The last wall of the first room points back to its first, which closes the loop.
  EXPECT_EQ(map.walls[3].point2, 0);
  // Wall 1 is the side shared by the rooms: its other side is wall 7, in sector 1. Wall 0 has no
  // neighbour, which is stored as -1.
  EXPECT_EQ(map.walls[1].nextwall, 7);
  EXPECT_EQ(map.walls[1].nextsector, 1);
  EXPECT_EQ(map.walls[0].nextwall, -1);
  ASSERT_EQ(map.sprites.size(), 1u);
  const MapSprite& s = map.sprites[0];
  EXPECT_EQ(s.x, -5);
  EXPECT_EQ(s.y, 6000);
  EXPECT_EQ(s.z, -77);
  EXPECT_EQ(s.picnum, 1405);
  EXPECT_EQ(s.pal, 21);
  EXPECT_EQ(s.sectnum, 1);
  EXPECT_EQ(s.ang, 512);
  EXPECT_EQ(s.lotag, 1);
}

// Each kind of file, and what the DOS game makes of it.
TEST(MapReader, VersionsAndKinds) {
  struct Case {
    const char* name;
    std::string bytes;
    MapKind kind;
    std::string refusal;  // "" when the DOS game loads it; else the start of why not
  };
  const auto version = [](int v) {
    TestMap m = TwoRooms();
    m.version = v;
    return m.Bytes();
  };
  // Makes a map with exact counts. The filler must pass the reader's checks: walls point to wall 0
  // and have no neighbours, sectors own no walls, and sprites lie in sector 0, so that only the
  // counts can decide the result.
  const auto many = [](int sectors, int walls, int sprites, int v) {
    TestMap m;
    m.version = v;
    m.Room(0, 0, 512);
    m.walls.resize(walls, {0, 0, 0, -1, -1});
    m.sectors.resize(sectors, {0, 0, 0});
    m.sprites.resize(sprites, {0, 0, 0, 0, 0, 0, 0, 0});
    return m.Bytes();
  };
  // The tail is mere filler, so the four leading bytes must be enough to mark the file as another
  // game's map.
  std::string blm = "BLM\x1a" + std::string(100, '\x33');
  // Each DOS limit is tried at its value and one above: 1024 sectors load, 1025 are refused. Going
  // over a DOS limit leaves the file a sound map, whereas 4097 sectors exceed every engine and
  // make it damaged. The version is told before the counts: the version 8 map with 4096 sectors is
  // over the DOS limit too, yet its refusal begins with the version.
  const Case cases[] = {
      {"v7", version(7), MapKind::kMap, ""},
      {"v8", version(8), MapKind::kMap,
       "This map is version 8; the DOS game reads version 7 maps."},
      {"v9", version(9), MapKind::kMap,
       "This map is version 9; the DOS game reads version 7 maps."},
      {"v6", version(6), MapKind::kOlderVersion,
       "This map is version 6, an older layout; the DOS game reads version 7 maps."},
      {"v5", version(5), MapKind::kOlderVersion,
       "This map is version 5, an older layout; the DOS game reads version 7 maps."},
      {"v4", version(4), MapKind::kDamaged, "This map is damaged: "},
      {"v10", version(10), MapKind::kDamaged, "This map is damaged: "},
      {"other game", blm, MapKind::kOtherGame,
       "This is an encrypted map of another BUILD game; the DOS game cannot read it."},
      {"v7 at the DOS limits", many(1024, 8192, 4096, 7), MapKind::kMap, ""},
      {"v7 one sector too many", many(1025, 8, 0, 7), MapKind::kMap,
       "This map has 1025 sectors; the DOS game reads at most 1024."},
      {"v7 one wall too many", many(1, 8193, 0, 7), MapKind::kMap,
       "This map has 8193 walls; the DOS game reads at most 8192."},
      {"v7 one sprite too many", many(1, 4, 4097, 7), MapKind::kMap,
       "This map has 4097 sprites; the DOS game reads at most 4096."},
      {"v8 within the DOS limits", many(10, 40, 10, 8), MapKind::kMap,
       "This map is version 8; the DOS game reads version 7 maps."},
      {"v8 at the newer limits", many(4096, 16384, 16384, 8), MapKind::kMap,
       "This map is version 8"},
      {"v9 past the newer sector limit", many(4097, 4, 0, 9), MapKind::kDamaged,
       "This map is damaged: it claims 4097 sectors; no engine reads more than 4096."},
      {"empty file", "", MapKind::kDamaged, "This map is damaged: the file has 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapData map = Parse(c.bytes);
    EXPECT_EQ(map.kind, c.kind) << map.problem;
    const std::string refusal = Refusal(c.bytes);
    // Both forms of the refusal must agree, whether they start from bytes or from the parsed map.
    EXPECT_EQ(refusal, DosGameRefusal(map));
    // An empty expectation needs its own comparison: every string begins with the empty string, so
    // the prefix test below would accept a wrong refusal.
    if (c.refusal.empty())
      EXPECT_EQ(refusal, "");
    else
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    // A native port is refused only another game's map.
    EXPECT_EQ(NativeGameRefusal(map).empty(), c.kind != MapKind::kOtherGame);
  }
}

// Each kind of damage is named with what is wrong.
TEST(MapReader, DamageIsNamed) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;
  };
  // The added sprite puts a sprite record at the end of the file, which the case that cuts off one
  // byte relies on. The changes are passed as plain function pointers, so they cannot capture
  // anything.
  const auto edit = [](void (*change)(TestMap*)) {
    TestMap m = TwoRooms();
    m.Sprite(1405);
    change(&m);
    return m.Bytes();
  };
  const std::string good = edit([](TestMap*) {});
  // Most cases sit just beyond a limit. Walls 5 to 8 are asked for where the last is 7; a next
  // point of 8 is one past the end; -2 is the first value below the -1 that means no neighbour.
  // The short files stop one byte before the 20-byte header ends and halfway through the two-byte
  // sector count.
  const Case cases[] = {
      {"wall pointer past the walls", edit([](TestMap* m) { m->sectors[1].wallptr = 5; }),
       "sector 1's walls (4 from wall 5) run past the 8 walls"},
      {"negative wall count", edit([](TestMap* m) { m->sectors[0].wallnum = -1; }),
       "sector 0's walls (-1 from wall 0) run past the 8 walls"},
      {"point2 past the walls", edit([](TestMap* m) { m->walls[3].point2 = 8; }),
       "wall 3's next point (8) is not one of the 8 walls"},
      {"negative point2", edit([](TestMap* m) { m->walls[2].point2 = -1; }),
       "wall 2's next point (-1) is not one of the 8 walls"},
      {"nextwall past the walls", edit([](TestMap* m) { m->walls[0].nextwall = 8; }),
       "wall 0's other side (8) is not one of the 8 walls"},
      {"nextwall below -1", edit([](TestMap* m) { m->walls[0].nextwall = -2; }),
       "wall 0's other side (-2) is not one of the 8 walls"},
      {"nextsector past the sectors", edit([](TestMap* m) { m->walls[0].nextsector = 2; }),
       "wall 0's next sector (2) is not one of the 2 sectors"},
      {"one byte too many", good + "x",
       "the file is 1 bytes longer than its counts say (" + std::to_string(good.size() + 1) +
           " bytes; its records end at " + std::to_string(good.size()) + ")"},
      {"one byte short", good.substr(0, good.size() - 1),
       "the file ends inside its sprites (it has " + std::to_string(good.size() - 1) +
           " bytes; its 1 sprites need " + std::to_string(good.size()) + ")"},
      {"header cut", good.substr(0, 19),
       "the file ends inside the map's header (it has 19 of 20 bytes)"},
      {"no sector count", good.substr(0, 21),
       "the file ends before the number of sectors (it has 21 bytes)"},
      {"too short for a version", good.substr(0, 3),
       "the file has 3 bytes, too few for a map's header"},
      {"walls past the limit",
       [] {
         TestMap m = TwoRooms();
         std::string b = m.Bytes();
         // Only the count is changed, and no wall records are added. The limit must therefore be
         // checked before the file's length, or the problem would be told as a file that ends too
         // early.
         TestMap::Set16(&b, m.WallCountAt(), 16385);
         return b;
       }(),
       "it claims 16385 walls; no engine reads more than 16384"},
      {"sprites past the limit",
       [] {
         TestMap m = TwoRooms();
         std::string b = m.Bytes();
         // The count is read as unsigned: 0xffff must be told as 65535, not as -1.
         TestMap::Set16(&b, m.SpriteCountAt(), 0xffff);
         return b;
       }(),
       "it claims 65535 sprites; no engine reads more than 16384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapData map = Parse(c.bytes);
    EXPECT_EQ(map.kind, MapKind::kDamaged);
    EXPECT_EQ(map.problem, c.problem);
    // A damaged map hands out no records at all, so callers never get a partly checked set.
    EXPECT_TRUE(map.sectors.empty() && map.walls.empty() && map.sprites.empty());
    EXPECT_EQ(Refusal(c.bytes), "This map is damaged: " + c.problem + ".");
  }
}

// Map editors leave sprites behind whose sector is none of the map's (a real version 8 map of
// 1917 sectors holds nine of sector 4095); the engines skip them, and so does the reader: the
// map stays a map, the strays are named, and what the DOS game is told depends on its limits.
TEST(MapReader, SpritesOutsideEverySectorAreStraysNotDamage) {
  const std::string v8_refusal = "This map is version 8; the DOS game reads version 7 maps.";
  // The strays are sprite indices, not sectors. The map has sectors 0 and 1, so for the sprite
  // sectors 2, 0, 1023 the strays are sprites 0 and 2. Both sectors are below 1024, so the DOS
  // game still loads the map; 1024 and -1 fall outside its table and cause a refusal. In the
  // version 8 case sector 4095 is outside as well, but the version is the reason given.
  const struct {
    const char* name;
    int version;
    std::vector<int> sectors;  // of the sprites, in order, in a map of 2 sectors
    std::vector<std::size_t> strays;
    std::string refusal;
  } cases[] = {
      {"a version 8 map's strays of sector 4095", 8, {0, 4095, 1, 4095}, {1, 3}, v8_refusal},
      {"strays past the last sector, inside the DOS game's table", 7, {2, 0, 1023}, {0, 2}, ""},
      {"a stray past the DOS game's table",
       7,
       {0, 1024},
       {1},
       "The DOS game cannot load this map: sprite 1's sector (1024) lies outside the DOS game's "
       "table of 1024 sectors."},
      {"a stray of a negative sector",
       7,
       {-1},
       {0},
       "The DOS game cannot load this map: sprite 0's sector (-1) lies outside the DOS game's "
       "table of 1024 sectors."},
      {"no strays", 7, {1, 0}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMap m = TwoRooms();
    m.version = c.version;
    for (const int sector : c.sectors) m.Sprite(1405, 0, 0, 100, 100, 0, sector);
    const std::string bytes = m.Bytes();
    const MapData map = Parse(bytes);
    ASSERT_EQ(map.kind, MapKind::kMap) << map.problem;
    EXPECT_EQ(map.problem, "");
    EXPECT_EQ(map.sectors.size(), 2u);
    EXPECT_EQ(map.walls.size(), 8u);
    // Strays stay in the sprite list, so sprite numbers still match the file; whoever uses the
    // sprites has to consult stray_sprites.
    EXPECT_EQ(map.sprites.size(), c.sectors.size());
    EXPECT_EQ(map.stray_sprites, c.strays);
    EXPECT_EQ(DosGameRefusal(map), c.refusal);
    EXPECT_EQ(Refusal(bytes), c.refusal);
  }
}

// Walls and sectors that do not hold together stay damage even beside strays.
TEST(MapReader, StraysDoNotHideBrokenWalls) {
  TestMap m = TwoRooms();
  m.version = 8;
  m.Sprite(1405, 0, 0, 100, 100, 0, 4095);
  // The map has sectors 0 and 1, so 2 is the first number out of range.
  m.walls[0].nextsector = 2;
  const MapData map = Parse(m.Bytes());
  EXPECT_EQ(map.kind, MapKind::kDamaged);
  EXPECT_EQ(map.problem, "wall 0's next sector (2) is not one of the 2 sectors");
}

TEST(MapReader, FileReadingIsBoundedAndOnlyOfRegularFiles) {
  test::TempDir dir;
  const std::string good = TwoRooms().Bytes();
  test::WriteFile(dir / "GOOD.MAP", good);
  EXPECT_EQ(ReadMapFile(dir / "GOOD.MAP").kind, MapKind::kMap);
  // Names are found without regard to case, as everywhere in the launcher.
  EXPECT_EQ(ReadMapFile(dir / "good.map").kind, MapKind::kMap);

  // The problem is the bare cause; the refusal puts it into a sentence and adds the full stop.
  const MapData missing = ReadMapFile(dir / "NONE.MAP");
  EXPECT_EQ(missing.kind, MapKind::kUnreadable);
  EXPECT_EQ(missing.problem, "File not found");
  EXPECT_EQ(DosGameRefusal(missing), "The map cannot be read: File not found.");

  // A directory exists under that name, so finding the name is not enough: it must be refused as
  // unreadable.
  test::MakeDir(dir / "DIR.MAP");
  EXPECT_EQ(ReadMapFile(dir / "DIR.MAP").kind, MapKind::kUnreadable);

  // A FIFO with no writer would block an ordinary open for ever.
  ASSERT_EQ(::mkfifo((dir / "FIFO.MAP").c_str(), 0644), 0);
  // The result is empty when the FIFO is refused as it should be, and otherwise says what was
  // read, so a failure explains itself.
  const std::string fifo = test::RunBounded([&] {
    const MapData map = ReadMapFile(dir / "FIFO.MAP");
    return map.kind == MapKind::kUnreadable ? std::string() : "read: " + map.problem;
  });
  EXPECT_EQ(fifo, "");

  // A file longer than any map is named so without being taken in whole.
  std::string huge = good;
  // The file begins with a complete valid map, so its length alone condemns it. The size limit has
  // to be checked first, or the problem would be that the file is longer than its counts say.
  huge.resize(kLargestMapSize + 4096, 'z');
  test::WriteFile(dir / "HUGE.MAP", huge);
  const MapData big = ReadMapFile(dir / "HUGE.MAP");
  EXPECT_EQ(big.kind, MapKind::kDamaged);
  EXPECT_EQ(big.problem, "the file is longer than any map (more than " +
                             std::to_string(kLargestMapSize) + " bytes)");
  // It reads one byte past the limit, enough to tell, and no more.
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  MapData failure;
  // On failure the call still reports how many bytes it took in, and puts the kind of failure in
  // the last argument.
  EXPECT_FALSE(ReadMapFileBytes(dir / "HUGE.MAP", &bytes, &size, &failure));
  EXPECT_EQ(size, kLargestMapSize + 1);
  EXPECT_EQ(failure.kind, MapKind::kDamaged);
}

// The sum is 26 bytes for the header and three 16-bit counts, then 163840 for sectors, 524288 for
// walls and 720896 for sprites: 1409050 in all. The constant has to change together with the
// limits or record sizes, or full-sized maps would be turned away.
TEST(MapReader, LargestMapSizeHoldsTheNewerLimits) {
  // 20 + 3 counts + 4096 sectors, 16384 walls, 16384 sprites.
  EXPECT_EQ(kLargestMapSize, 20u + 6u + 4096u * 40u + 16384u * 32u + 16384u * 44u);
}

}  // namespace
}  // namespace fnrx
