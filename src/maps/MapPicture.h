// SPDX-License-Identifier: GPL-3.0-or-later
// The overhead picture of a map as geometry: wall lines, start arrows, key and monster points,
// already placed in a picture of a given size (north up, as map editors show it). The windows
// only draw what this gives them.
#pragma once

#include <vector>

#include "maps/MapFacts.h"
#include "maps/MapReader.h"

namespace fnrx {

struct PicturePoint {
  double x = 0;
  double y = 0;
};

struct PictureSegment {
  PicturePoint a;
  PicturePoint b;
  bool two_sided = false;  // a wall between two sectors (drawn once for both of its sides)
};

enum class StartKind { kSinglePlayer, kDukematch, kCoop };

struct PictureArrow {
  PicturePoint at;
  // The facing as a unit vector in picture coordinates (y grows downwards).
  double dx = 1;
  double dy = 0;
  StartKind kind = StartKind::kSinglePlayer;
};

struct PictureKey {
  PicturePoint at;
  KeyColour colour = KeyColour::kBlue;
};

struct MapPictureGeometry {
  int width = 0;
  int height = 0;
  // Picture units per map unit (the same on both axes, so the map keeps its shape).
  double scale = 0;
  std::vector<PictureSegment> segments;
  std::vector<PictureArrow> starts;
  std::vector<PictureKey> keys;
  std::vector<PicturePoint> monsters;
};

// A rectangle of the map, in map units.
struct MapArea {
  double min_x = 0;
  double min_y = 0;
  double max_x = 0;
  double max_y = 0;
};

// The picture's geometry in map units (x east, y south, as the picture shows it), worked out
// once per map: a window only scales and shifts it to draw. Points are PicturePoints in map
// units here.
struct MapShape {
  std::vector<PictureSegment> segments;
  std::vector<PictureArrow> starts;
  std::vector<PictureKey> keys;
  std::vector<PicturePoint> monsters;
  MapArea extent;  // every wall (the sprites and the start when there are none)
  // Where the player plays: the walls of the sectors that the player's starts reach through
  // two-sided walls. Maps keep helper sectors for effects far away from the map itself (at
  // x = 65408 in some of the game's own levels); they are left out here. The whole extent
  // when no start lies in a sector.
  MapArea play_area;
  // What the shape holds, roughly, in bytes (for a cache that bounds its memory).
  std::size_t Bytes() const;
};

// The shape of a readable map; empty for one that is not (kind != kMap).
MapShape ShapeOf(const MapData& map);

// How an area of the map is fitted into a picture: picture = (map - origin) * scale + offset.
struct PictureFit {
  double scale = 0;
  double origin_x = 0;
  double origin_y = 0;
  double offset_x = 0;
  double offset_y = 0;
  PicturePoint Place(const PicturePoint& p) const {
    return {offset_x + (p.x - origin_x) * scale, offset_y + (p.y - origin_y) * scale};
  }
};

// Fits area into width x height less margin on every side, centred, aspect kept; a scale of 0
// when there is no room.
PictureFit FitArea(const MapArea& area, int width, int height, int margin = 8);

// Fits the map's play area into width x height (less margin on every side), centred, aspect
// kept. A map that is not readable (kind != kMap) or a size too small to draw in gives an
// empty picture.
MapPictureGeometry PictureOf(const MapData& map, int width, int height, int margin = 8);

}  // namespace fnrx
