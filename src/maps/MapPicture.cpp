// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapPicture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace fnrx {

namespace {

// A full turn in the map's angle units.
constexpr double kAngleUnitsPerTurn = 2048.0;

void Facing(int ang, PictureArrow* arrow) {
  const double turn = 2.0 * M_PI * static_cast<double>(ang) / kAngleUnitsPerTurn;
  arrow->dx = std::cos(turn);
  arrow->dy = std::sin(turn);
}

PicturePoint At(std::int32_t x, std::int32_t y) {
  return {static_cast<double>(x), static_cast<double>(y)};
}

struct Bounds {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  bool Empty() const { return min_x > max_x; }
  void Add(const PicturePoint& p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  MapArea Area() const { return Empty() ? MapArea{} : MapArea{min_x, min_y, max_x, max_y}; }
};

// The sectors the player reaches from the sectors in seeds through two-sided walls.
std::vector<bool> ReachedSectors(const MapData& map, const std::vector<int>& seeds) {
  const std::size_t n = map.sectors.size();
  std::vector<bool> reached(n, false);
  std::vector<int> todo;
  for (const int s : seeds)
    if (s >= 0 && static_cast<std::size_t>(s) < n && !reached[static_cast<std::size_t>(s)]) {
      reached[static_cast<std::size_t>(s)] = true;
      todo.push_back(s);
    }
  while (!todo.empty()) {
    const MapSector& sector = map.sectors[static_cast<std::size_t>(todo.back())];
    todo.pop_back();
    // The reader has checked that every sector's walls lie within the walls.
    const std::size_t first = static_cast<std::size_t>(std::max<int>(0, sector.wallptr));
    const std::size_t end = std::min(
        map.walls.size(), first + static_cast<std::size_t>(std::max<int>(0, sector.wallnum)));
    for (std::size_t w = first; w < end; ++w) {
      const int next = map.walls[w].nextsector;
      if (next < 0 || static_cast<std::size_t>(next) >= n ||
          reached[static_cast<std::size_t>(next)])
        continue;
      reached[static_cast<std::size_t>(next)] = true;
      todo.push_back(next);
    }
  }
  return reached;
}

}  // namespace

std::size_t MapShape::Bytes() const {
  return sizeof(*this) + segments.capacity() * sizeof(PictureSegment) +
         starts.capacity() * sizeof(PictureArrow) + keys.capacity() * sizeof(PictureKey) +
         monsters.capacity() * sizeof(PicturePoint);
}

MapShape ShapeOf(const MapData& map) {
  MapShape shape;
  if (map.kind != MapKind::kMap) return shape;

  Bounds all;
  shape.segments.reserve(map.walls.size());
  for (std::size_t i = 0; i < map.walls.size(); ++i) {
    const MapWall& w = map.walls[i];
    const bool two_sided = w.nextwall >= 0;
    const MapWall& to = map.walls[static_cast<std::size_t>(w.point2)];
    all.Add(At(w.x, w.y));
    // Both sides of a two-sided wall are in the map; one line is enough.
    if (two_sided && static_cast<std::size_t>(w.nextwall) < i) continue;
    shape.segments.push_back({At(w.x, w.y), At(to.x, to.y), two_sided});
  }

  PictureArrow single;
  single.at = At(map.start_x, map.start_y);
  Facing(map.start_ang, &single);
  shape.starts.push_back(single);
  std::vector<int> start_sectors{map.start_sector};
  for (const MapSprite& s : map.sprites) {
    // A sprite outside every sector is not in the map the engines load.
    if (static_cast<std::uint16_t>(s.sectnum) >= map.sectors.size()) continue;
    if (s.picnum == kPlayerStartTile && (s.lotag == 0 || s.lotag == 1)) {
      PictureArrow arrow;
      arrow.at = At(s.x, s.y);
      Facing(s.ang, &arrow);
      arrow.kind = s.lotag == 0 ? StartKind::kDukematch : StartKind::kCoop;
      shape.starts.push_back(arrow);
      start_sectors.push_back(s.sectnum);
    } else if (s.picnum == kAccessCardTile) {
      shape.keys.push_back({At(s.x, s.y), KeyColourOf(s.pal)});
    } else if (IsMonsterTile(s.picnum)) {
      shape.monsters.push_back(At(s.x, s.y));
    }
  }
  if (all.Empty()) {
    for (const PictureArrow& a : shape.starts) all.Add(a.at);
    for (const PictureKey& k : shape.keys) all.Add(k.at);
    for (const PicturePoint& m : shape.monsters) all.Add(m);
  }
  shape.extent = all.Area();

  const std::vector<bool> reached = ReachedSectors(map, start_sectors);
  Bounds play;
  for (std::size_t s = 0; s < map.sectors.size(); ++s) {
    if (!reached[s]) continue;
    const MapSector& sector = map.sectors[s];
    const std::size_t first = static_cast<std::size_t>(std::max<int>(0, sector.wallptr));
    const std::size_t end = std::min(
        map.walls.size(), first + static_cast<std::size_t>(std::max<int>(0, sector.wallnum)));
    for (std::size_t w = first; w < end; ++w) play.Add(At(map.walls[w].x, map.walls[w].y));
  }
  shape.play_area = play.Empty() ? shape.extent : play.Area();
  return shape;
}

PictureFit FitArea(const MapArea& area, int width, int height, int margin) {
  PictureFit fit;
  const double room_w = static_cast<double>(width) - 2.0 * margin;
  const double room_h = static_cast<double>(height) - 2.0 * margin;
  if (room_w <= 0 || room_h <= 0) return fit;
  // The span as doubles: it can pass the range of int32.
  const double span_x = area.max_x - area.min_x;
  const double span_y = area.max_y - area.min_y;
  const double sx = span_x > 0 ? room_w / span_x : 0;
  const double sy = span_y > 0 ? room_h / span_y : 0;
  double scale = sx > 0 && sy > 0 ? std::min(sx, sy) : std::max(sx, sy);
  if (scale <= 0) scale = 1;
  fit.scale = scale;
  fit.origin_x = area.min_x;
  fit.origin_y = area.min_y;
  fit.offset_x = margin + (room_w - span_x * scale) / 2.0;
  fit.offset_y = margin + (room_h - span_y * scale) / 2.0;
  return fit;
}

MapPictureGeometry PictureOf(const MapData& map, int width, int height, int margin) {
  MapPictureGeometry pic;
  pic.width = width;
  pic.height = height;
  if (map.kind != MapKind::kMap) return pic;
  MapShape shape = ShapeOf(map);
  const PictureFit fit = FitArea(shape.play_area, width, height, margin);
  if (fit.scale <= 0) return pic;
  pic.scale = fit.scale;
  pic.segments = std::move(shape.segments);
  for (PictureSegment& s : pic.segments) {
    s.a = fit.Place(s.a);
    s.b = fit.Place(s.b);
  }
  pic.starts = std::move(shape.starts);
  for (PictureArrow& a : pic.starts) a.at = fit.Place(a.at);
  pic.keys = std::move(shape.keys);
  for (PictureKey& k : pic.keys) k.at = fit.Place(k.at);
  pic.monsters = std::move(shape.monsters);
  for (PicturePoint& m : pic.monsters) m = fit.Place(m);
  return pic;
}

}  // namespace fnrx
