// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "MapWriter.h"

namespace fnrx {
namespace {

using test::TestMap;

MapData Parse(const TestMap& m) {
  const std::string bytes = m.Bytes();
  return ParseMap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(MapPicture, FitsTheMapKeepingItsShape) {
  // Two rooms side by side: 2048 wide, 1024 high.
  const MapData map = Parse(test::TwoRooms());
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{512, 512}, Case{100, 400}, Case{900, 120}, Case{17, 17}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const int margin = 4;
    const MapPictureGeometry pic = PictureOf(map, c.w, c.h, margin);
    ASSERT_FALSE(pic.segments.empty());
    double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    for (const PictureSegment& s : pic.segments) {
      for (const PicturePoint& p : {s.a, s.b}) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
      }
    }
    const double eps = 1e-9;
    EXPECT_GE(min_x, margin - eps);
    EXPECT_GE(min_y, margin - eps);
    EXPECT_LE(max_x, c.w - margin + eps);
    EXPECT_LE(max_y, c.h - margin + eps);
    // The aspect is kept: twice as wide as high.
    EXPECT_NEAR((max_x - min_x) / (max_y - min_y), 2.0, 1e-9);
    // It fills the room in one direction and is centred in the other.
    const double room_w = c.w - 2.0 * margin, room_h = c.h - 2.0 * margin;
    EXPECT_TRUE(std::abs((max_x - min_x) - room_w) < 1e-6 ||
                std::abs((max_y - min_y) - room_h) < 1e-6);
    EXPECT_NEAR(min_x - margin, c.w - margin - max_x, 1e-6);
    EXPECT_NEAR(min_y - margin, c.h - margin - max_y, 1e-6);
  }
}

TEST(MapPicture, TwoSidedWallsOnceAndOneSidedWallsEach) {
  const MapData map = Parse(test::TwoRooms());
  const MapPictureGeometry pic = PictureOf(map, 200, 100, 0);
  // 8 walls, of which 2 are the sides of one shared wall.
  ASSERT_EQ(pic.segments.size(), 7u);
  int two_sided = 0;
  for (const PictureSegment& s : pic.segments) {
    if (!s.two_sided) continue;
    ++two_sided;
    // The shared wall runs down the middle, x = 1024 of 0..2048.
    EXPECT_NEAR(s.a.x, 100.0, 1e-9);
    EXPECT_NEAR(s.b.x, 100.0, 1e-9);
    EXPECT_NEAR(std::abs(s.a.y - s.b.y), 100.0, 1e-9);
  }
  EXPECT_EQ(two_sided, 1);
}

TEST(MapPicture, StartsKeysAndMonstersArePlacedAndFaced) {
  TestMap m = test::TwoRooms();
  m.start_x = 0;
  m.start_y = 0;
  m.start_ang = 512;                       // facing south, down the picture
  m.Sprite(1405, 0, 0, 2048, 1024, 1024);  // Dukematch start, facing west
  m.Sprite(1405, 1, 0, 1024, 0, 0);        // co-op start, facing east
  m.Sprite(60, 0, 23, 1024, 512);
  m.Sprite(2000, 0, 0, 512, 512);
  m.Sprite(51, 0, 0, 512, 512);  // an item: not drawn
  const MapPictureGeometry pic = PictureOf(Parse(m), 200, 100, 0);
  ASSERT_EQ(pic.starts.size(), 3u);
  EXPECT_EQ(pic.starts[0].kind, StartKind::kSinglePlayer);
  EXPECT_NEAR(pic.starts[0].at.x, 0, 1e-9);
  EXPECT_NEAR(pic.starts[0].dx, 0, 1e-9);
  EXPECT_NEAR(pic.starts[0].dy, 1, 1e-9);
  EXPECT_EQ(pic.starts[1].kind, StartKind::kDukematch);
  EXPECT_NEAR(pic.starts[1].at.x, 200, 1e-9);
  EXPECT_NEAR(pic.starts[1].at.y, 100, 1e-9);
  EXPECT_NEAR(pic.starts[1].dx, -1, 1e-9);
  EXPECT_EQ(pic.starts[2].kind, StartKind::kCoop);
  EXPECT_NEAR(pic.starts[2].dx, 1, 1e-9);
  ASSERT_EQ(pic.keys.size(), 1u);
  EXPECT_EQ(pic.keys[0].colour, KeyColour::kYellow);
  EXPECT_NEAR(pic.keys[0].at.x, 100, 1e-9);
  EXPECT_NEAR(pic.keys[0].at.y, 50, 1e-9);
  ASSERT_EQ(pic.monsters.size(), 1u);
  EXPECT_NEAR(pic.monsters[0].x, 50, 1e-9);
}

TEST(MapPicture, NothingToDrawForDamagedMapsOrNoRoom) {
  TestMap m = test::TwoRooms();
  EXPECT_TRUE(PictureOf(Parse(m), 16, 16, 8).segments.empty());
  EXPECT_FALSE(PictureOf(Parse(m), 17, 17, 8).segments.empty());
  m.walls[0].point2 = 50;
  EXPECT_TRUE(PictureOf(Parse(m), 300, 300).segments.empty());
}

TEST(MapPicture, ExtremeCoordinatesStayFinite) {
  TestMap m;
  m.walls = {{INT32_MIN, INT32_MIN, 1, -1, -1},
             {INT32_MAX, INT32_MIN, 2, -1, -1},
             {INT32_MAX, INT32_MAX, 0, -1, -1}};
  m.sectors.push_back({0, 3, 0});
  const MapPictureGeometry pic = PictureOf(Parse(m), 100, 100, 0);
  ASSERT_EQ(pic.segments.size(), 3u);
  for (const PictureSegment& s : pic.segments) {
    for (const PicturePoint& p : {s.a, s.b}) {
      EXPECT_TRUE(p.x >= -1e-6 && p.x <= 100 + 1e-6) << p.x;
      EXPECT_TRUE(p.y >= -1e-6 && p.y <= 100 + 1e-6) << p.y;
    }
  }
}

}  // namespace
}  // namespace fnrx

namespace fnrx {
namespace {

// The game's own levels keep helper sectors for effects far from the map (x = 65408 in E1L1):
// the picture fits where the player plays, reached through two-sided walls from the starts.
TEST(MapPicture, FarHelperSectorsAreLeftOutOfTheFit) {
  test::TestMap m = test::TwoRooms();  // 0..2048 x 0..1024, start in the first room
  m.Room(65408, 65408, 256);           // a helper sector, reached by no wall
  m.Sprite(1405, 0, 0, 1500, 500);
  const MapData map = Parse(m);
  const MapShape shape = ShapeOf(map);
  EXPECT_DOUBLE_EQ(shape.play_area.max_x, 2048);
  EXPECT_DOUBLE_EQ(shape.play_area.max_y, 1024);
  EXPECT_GE(shape.extent.max_x, 65408);
  const MapPictureGeometry pic = PictureOf(map, 400, 400, 0);
  // The rooms span the picture's width: the player's part fills it.
  double min_x = 1e18, max_x = -1e18;
  for (const PictureSegment& s : pic.segments)
    if (s.a.x <= 400 && s.b.x <= 400) {
      min_x = std::min({min_x, s.a.x, s.b.x});
      max_x = std::max({max_x, s.a.x, s.b.x});
    }
  EXPECT_NEAR(max_x - min_x, 400, 1e-6);
  // A start outside every sector still has a picture: the whole extent.
  test::TestMap lost = test::TwoRooms();
  lost.start_sector = 40;
  const MapShape whole = ShapeOf(Parse(lost));
  EXPECT_DOUBLE_EQ(whole.play_area.max_x, whole.extent.max_x);
}

}  // namespace
}  // namespace fnrx
