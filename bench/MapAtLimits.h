// SPDX-License-Identifier: GPL-3.0-or-later
// A version 7 map at the DOS game's limits, for the map benchmarks (the facts, the picture's
// geometry and its paint).
#pragma once

#include <cstdint>
#include <string>

namespace fnrx::bench {

inline void Put16(std::string* s, int v) {
  s->push_back(static_cast<char>(v & 0xff));
  s->push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void Put32(std::string* s, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    s->push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
}

// A version 7 map at the DOS game's limits: 1024 rooms of 8 walls in a 32 x 32 grid, each
// room joined to the next in its row, and 4096 sprites (starts, keys, monsters and others).
inline std::string MapAtDosLimits() {
  constexpr int kRooms = 1024, kWallsPerRoom = 8, kSprites = 4096, kGrid = 32, kCell = 2048;
  std::string b;
  Put32(&b, 7);
  Put32(&b, kCell / 2);
  Put32(&b, kCell / 2);
  Put32(&b, 0);
  Put16(&b, 0);
  Put16(&b, 0);
  Put16(&b, kRooms);
  for (int r = 0; r < kRooms; ++r) {
    std::string rec(40, '\0');
    rec[0] = static_cast<char>((r * kWallsPerRoom) & 0xff);
    rec[1] = static_cast<char>(((r * kWallsPerRoom) >> 8) & 0xff);
    rec[2] = kWallsPerRoom;
    if (r % 97 == 0) rec[34] = static_cast<char>(0xff), rec[35] = 0x7f;  // a secret
    b += rec;
  }
  Put16(&b, kRooms * kWallsPerRoom);
  for (int r = 0; r < kRooms; ++r) {
    const int x0 = (r % kGrid) * kCell, y0 = (r / kGrid) * kCell;
    // A room of 8 walls around its cell; wall 2 (east) is the next room's wall 7 (west).
    const int xs[8] = {0, 1024, 2048, 2048, 2048, 1024, 0, 0};
    const int ys[8] = {0, 0, 0, 1024, 2048, 2048, 2048, 1024};
    for (int w = 0; w < kWallsPerRoom; ++w) {
      const int index = r * kWallsPerRoom + w;
      Put32(&b, x0 + xs[w]);
      Put32(&b, y0 + ys[w]);
      Put16(&b, r * kWallsPerRoom + (w + 1) % kWallsPerRoom);
      const bool east = w == 2 && (r % kGrid) != kGrid - 1;
      const bool west = w == 7 && (r % kGrid) != 0;
      Put16(&b, east ? index + kWallsPerRoom + 5 : west ? index - kWallsPerRoom - 5 : -1);
      Put16(&b, east ? r + 1 : west ? r - 1 : -1);
      b.append(18, '\0');
    }
  }
  Put16(&b, kSprites);
  const int tiles[8] = {1405, 60, 1680, 2000, 1820, 51, 142, 2120};
  for (int i = 0; i < kSprites; ++i) {
    const int r = i / 4;
    std::string rec(44, '\0');
    auto set16 = [&rec](int at, int v) {
      rec[at] = static_cast<char>(v & 0xff);
      rec[at + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    auto set32 = [&rec](int at, std::int32_t v) {
      for (int k = 0; k < 4; ++k)
        rec[at + k] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xff);
    };
    set32(0, (r % kGrid) * kCell + 256 + (i % 4) * 384);
    set32(4, (r / kGrid) * kCell + 1024);
    set16(14, tiles[i % 8]);
    rec[17] = static_cast<char>(i % 3 == 0 ? 21 : 0);
    set16(24, r);
    set16(28, (i * 128) % 2048);
    set16(38, i % 5);
    b += rec;
  }
  return b;
}

}  // namespace fnrx::bench
