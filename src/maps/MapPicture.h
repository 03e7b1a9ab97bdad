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

// Fits the map into width x height (less margin on every side), centred, aspect kept. A map
// that is not readable (kind != kMap) or a size too small to draw in gives an empty picture.
MapPictureGeometry PictureOf(const MapData& map, int width, int height, int margin = 8);

}  // namespace fnrx
