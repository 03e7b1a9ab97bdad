// SPDX-License-Identifier: GPL-3.0-or-later
// A small writer of BUILD map files for the tests: records built field by field, every byte
// the reader does not use filled with a pattern, so that a field read from the wrong place
// shows up as a wrong value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fnrx::test {

struct WSector {
  int wallptr = 0;
  int wallnum = 0;
  int lotag = 0;
};

struct WWall {
  std::int32_t x = 0;
  std::int32_t y = 0;
  int point2 = 0;
  int nextwall = -1;
  int nextsector = -1;
};

struct WSprite {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  int picnum = 0;
  int pal = 0;
  int sectnum = 0;
  int ang = 0;
  int lotag = 0;
};

struct TestMap {
  std::int32_t version = 7;
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::int32_t start_z = 0;
  int start_ang = 0;
  int start_sector = 0;
  std::vector<WSector> sectors;
  std::vector<WWall> walls;
  std::vector<WSprite> sprites;

  // Adds a closed square sector (four one-sided walls); returns its index.
  int Room(std::int32_t x, std::int32_t y, std::int32_t size, int lotag = 0) {
    const int first = static_cast<int>(walls.size());
    const std::int32_t xs[4] = {x, x + size, x + size, x};
    const std::int32_t ys[4] = {y, y, y + size, y + size};
    for (int i = 0; i < 4; ++i) walls.push_back({xs[i], ys[i], first + (i + 1) % 4, -1, -1});
    sectors.push_back({first, 4, lotag});
    return static_cast<int>(sectors.size()) - 1;
  }
  // Makes the given walls of two sectors the two sides of one wall.
  void Join(int wall_a, int sector_a, int wall_b, int sector_b) {
    walls[wall_a].nextwall = wall_b;
    walls[wall_a].nextsector = sector_b;
    walls[wall_b].nextwall = wall_a;
    walls[wall_b].nextsector = sector_a;
  }
  void Sprite(int picnum, int lotag = 0, int pal = 0, std::int32_t x = 100, std::int32_t y = 100,
              int ang = 0, int sectnum = 0) {
    sprites.push_back({x, y, 0, picnum, pal, sectnum, ang, lotag});
  }

  std::string Bytes() const {
    std::string out;
    Put32(&out, version);
    Put32(&out, start_x);
    Put32(&out, start_y);
    Put32(&out, start_z);
    Put16(&out, start_ang);
    Put16(&out, start_sector);
    Put16(&out, static_cast<int>(sectors.size()));
    for (const WSector& s : sectors) {
      std::string r = Filler(40);
      Set16(&r, 0, s.wallptr);
      Set16(&r, 2, s.wallnum);
      Set16(&r, 34, s.lotag);
      out += r;
    }
    Put16(&out, static_cast<int>(walls.size()));
    for (const WWall& w : walls) {
      std::string r = Filler(32);
      Set32(&r, 0, w.x);
      Set32(&r, 4, w.y);
      Set16(&r, 8, w.point2);
      Set16(&r, 10, w.nextwall);
      Set16(&r, 12, w.nextsector);
      out += r;
    }
    Put16(&out, static_cast<int>(sprites.size()));
    for (const WSprite& s : sprites) {
      std::string r = Filler(44);
      Set32(&r, 0, s.x);
      Set32(&r, 4, s.y);
      Set32(&r, 8, s.z);
      Set16(&r, 14, s.picnum);
      r[17] = static_cast<char>(s.pal);
      Set16(&r, 24, s.sectnum);
      Set16(&r, 28, s.ang);
      Set16(&r, 38, s.lotag);
      out += r;
    }
    return out;
  }

  // Byte offsets of the three counts in Bytes().
  std::size_t SectorCountAt() const { return 20; }
  std::size_t WallCountAt() const { return 22 + 40 * sectors.size(); }
  std::size_t SpriteCountAt() const { return WallCountAt() + 2 + 32 * walls.size(); }

  static void Set16(std::string* s, std::size_t at, int v) {
    (*s)[at] = static_cast<char>(v & 0xff);
    (*s)[at + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  static void Set32(std::string* s, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((u >> (8 * i)) & 0xff);
  }

 private:
  static std::string Filler(std::size_t n) {
    std::string r(n, '\0');
    for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<char>(0xa5 ^ (i * 29));
    return r;
  }
  static void Put16(std::string* s, int v) {
    s->append(2, '\0');
    Set16(s, s->size() - 2, v);
  }
  static void Put32(std::string* s, std::int32_t v) {
    s->append(4, '\0');
    Set32(s, s->size() - 4, v);
  }
};

// Two rooms joined by one wall, a start in the first: the smallest map with both wall kinds.
inline TestMap TwoRooms() {
  TestMap m;
  m.start_x = 512;
  m.start_y = 512;
  m.Room(0, 0, 1024);
  m.Room(1024, 0, 1024);
  // The first room's east wall (1) is the second room's west wall (7).
  m.Join(1, 0, 7, 1);
  return m;
}

// A loadable version 7 map of `rooms` square rooms side by side; `tag` goes into the start's
// height, so that maps of one size can still differ in their bytes.
inline std::string SmallMap(unsigned rooms, char tag) {
  TestMap m;
  m.start_z = tag;
  for (unsigned i = 0; i < rooms; ++i) m.Room(static_cast<std::int32_t>(i) * 2048, 0, 1024);
  return m.Bytes();
}

}  // namespace fnrx::test
