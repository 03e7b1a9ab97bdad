// SPDX-License-Identifier: GPL-3.0-or-later
// Every cut and every single-field corruption of a valid map is named, never followed: the
// reader either accepts records that hold together or names the file damaged.
#include <gtest/gtest.h>

#include <string>

#include "MapWriter.h"
#include "maps/MapFacts.h"
#include "maps/MapFactsText.h"
#include "maps/MapPicture.h"
#include "maps/MapReader.h"

namespace fnrx {
namespace {

using test::TestMap;

TestMap Sample() {
  TestMap m = test::TwoRooms();
  m.Room(4096, 4096, 256, 32767);
  m.Sprite(1405, 0, 0, 100, 100, 0, 0);
  m.Sprite(1405, 1, 0, 1200, 100, 512, 1);
  m.Sprite(60, 0, 21, 200, 200, 0, 2);
  m.Sprite(2000, 2, 0, 300, 300, 0, 1);
  return m;
}

MapData Parse(const std::string& bytes) {
  return ParseMap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// What a map the reader accepts must satisfy, checked here on its own.
std::string Broken(const MapData& map) {
  const long walls = static_cast<long>(map.walls.size());
  const long sectors = static_cast<long>(map.sectors.size());
  for (const MapSector& s : map.sectors)
    if (s.wallptr < 0 || s.wallnum < 0 || s.wallptr + s.wallnum > walls) return "sector walls";
  for (const MapWall& w : map.walls) {
    if (w.point2 < 0 || w.point2 >= walls) return "point2";
    if (w.nextwall < -1 || w.nextwall >= walls) return "nextwall";
    if (w.nextsector < -1 || w.nextsector >= sectors) return "nextsector";
  }
  // Sprites outside every sector are no fault, but they, and only they, are named as strays.
  std::vector<std::size_t> strays;
  for (std::size_t i = 0; i < map.sprites.size(); ++i)
    if (map.sprites[i].sectnum < 0 || map.sprites[i].sectnum >= sectors) strays.push_back(i);
  if (strays != map.stray_sprites) return "stray sprites";
  return "";
}

void Check(const std::string& bytes) {
  const MapData map = Parse(bytes);
  // The facts of a file, taken in one way through its bytes, say what the records read into
  // lists say, damage and its name included.
  MapRecords records;
  const MapData laid_out =
      CheckMapLayout(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &records);
  EXPECT_EQ(FactsJson({{"", FactsOf(laid_out, records)}}), FactsJson({{"", FactsOf(map)}}));
  if (map.kind == MapKind::kMap) {
    EXPECT_EQ(Broken(map), "");
    // The facts and the picture of anything accepted can be taken.
    const MapFacts f = FactsOf(map);
    EXPECT_EQ(f.walls, static_cast<int>(map.walls.size()));
    const MapPictureGeometry pic = PictureOf(map, 64, 64);
    EXPECT_LE(pic.segments.size(), map.walls.size());
  } else {
    EXPECT_FALSE(map.problem.empty());
    EXPECT_FALSE(DosGameRefusal(map).empty());
  }
}

TEST(MapRobustness, EveryTruncationIsNamedDamaged) {
  const std::string good = Sample().Bytes();
  ASSERT_EQ(Parse(good).kind, MapKind::kMap);
  for (std::size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    const MapData map = Parse(good.substr(0, n));
    EXPECT_EQ(map.kind, MapKind::kDamaged);
    EXPECT_FALSE(map.problem.empty());
  }
}

TEST(MapRobustness, EverySingleFieldCorruptionOfCountsAndIndicesIsNamed) {
  const TestMap m = Sample();
  const std::string good = m.Bytes();
  // Where every count and index field sits.
  std::vector<std::size_t> fields = {m.SectorCountAt(), m.WallCountAt(), m.SpriteCountAt()};
  for (std::size_t i = 0; i < m.sectors.size(); ++i) {
    fields.push_back(22 + 40 * i + 0);  // wallptr
    fields.push_back(22 + 40 * i + 2);  // wallnum
  }
  for (std::size_t i = 0; i < m.walls.size(); ++i) {
    const std::size_t at = m.WallCountAt() + 2 + 32 * i;
    fields.push_back(at + 8);   // point2
    fields.push_back(at + 10);  // nextwall
    fields.push_back(at + 12);  // nextsector
  }
  for (std::size_t i = 0; i < m.sprites.size(); ++i)
    fields.push_back(m.SpriteCountAt() + 2 + 44 * i + 24);  // sectnum
  const int values[] = {0,  1,      2,       3,      4,    11,   12,    13,   -1,
                        -2, 0x7fff, -0x8000, 0xffff, 4096, 4097, 16384, 16385};
  int damaged = 0;
  for (const std::size_t at : fields) {
    for (const int v : values) {
      SCOPED_TRACE(std::to_string(at) + " = " + std::to_string(v));
      std::string bytes = good;
      TestMap::Set16(&bytes, at, v);
      Check(bytes);
      if (Parse(bytes).kind != MapKind::kMap) ++damaged;
    }
  }
  // Most of these values break the map; the check above held for every one of them.
  EXPECT_GT(damaged, static_cast<int>(fields.size()) * 8);
}

TEST(MapRobustness, EverySingleByteFlipIsNamedOrHoldsTogether) {
  const std::string good = Sample().Bytes();
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const unsigned char x : {0x01, 0x80, 0xff}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ x);
      SCOPED_TRACE(std::to_string(at) + " ^ " + std::to_string(x));
      Check(bytes);
    }
  }
}

}  // namespace
}  // namespace fnrx
