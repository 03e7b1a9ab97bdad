// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fnrx {

namespace {

// A full turn in the map's angle units.
constexpr double kAngleUnitsPerTurn = 2048.0;

}  // namespace

MapPictureGeometry PictureOf(const MapData& map, int width, int height, int margin) {
  MapPictureGeometry pic;
  pic.width = width;
  pic.height = height;
  const double room_w = static_cast<double>(width) - 2.0 * margin;
  const double room_h = static_cast<double>(height) - 2.0 * margin;
  if (map.kind != MapKind::kMap || room_w <= 0 || room_h <= 0) return pic;

  const MapFacts facts = FactsOf(map);
  // The extent as doubles: its span can pass the range of int32.
  const double span_x = static_cast<double>(facts.max_x) - facts.min_x;
  const double span_y = static_cast<double>(facts.max_y) - facts.min_y;
  const double sx = span_x > 0 ? room_w / span_x : 0;
  const double sy = span_y > 0 ? room_h / span_y : 0;
  double scale = sx > 0 && sy > 0 ? std::min(sx, sy) : std::max(sx, sy);
  if (scale <= 0) scale = 1;
  pic.scale = scale;
  const double off_x = margin + (room_w - span_x * scale) / 2.0;
  const double off_y = margin + (room_h - span_y * scale) / 2.0;
  const auto place = [&](std::int32_t x, std::int32_t y) {
    return PicturePoint{off_x + (static_cast<double>(x) - facts.min_x) * scale,
                        off_y + (static_cast<double>(y) - facts.min_y) * scale};
  };
  const auto facing = [](int ang, PictureArrow* arrow) {
    const double turn = 2.0 * M_PI * static_cast<double>(ang) / kAngleUnitsPerTurn;
    arrow->dx = std::cos(turn);
    arrow->dy = std::sin(turn);
  };

  pic.segments.reserve(map.walls.size());
  for (std::size_t i = 0; i < map.walls.size(); ++i) {
    const MapWall& w = map.walls[i];
    const bool two_sided = w.nextwall >= 0;
    // Both sides of a two-sided wall are in the map; one line is enough.
    if (two_sided && static_cast<std::size_t>(w.nextwall) < i) continue;
    const MapWall& to = map.walls[static_cast<std::size_t>(w.point2)];
    pic.segments.push_back({place(w.x, w.y), place(to.x, to.y), two_sided});
  }

  PictureArrow single;
  single.at = place(map.start_x, map.start_y);
  facing(map.start_ang, &single);
  pic.starts.push_back(single);
  for (const MapSprite& s : map.sprites) {
    // A sprite outside every sector is not in the map the engines load.
    if (static_cast<std::uint16_t>(s.sectnum) >= map.sectors.size()) continue;
    if (s.picnum == kPlayerStartTile && (s.lotag == 0 || s.lotag == 1)) {
      PictureArrow arrow;
      arrow.at = place(s.x, s.y);
      facing(s.ang, &arrow);
      arrow.kind = s.lotag == 0 ? StartKind::kDukematch : StartKind::kCoop;
      pic.starts.push_back(arrow);
    } else if (s.picnum == kAccessCardTile) {
      pic.keys.push_back({place(s.x, s.y), KeyColourOf(s.pal)});
    } else if (IsMonsterTile(s.picnum)) {
      pic.monsters.push_back(place(s.x, s.y));
    }
  }
  return pic;
}

}  // namespace fnrx
