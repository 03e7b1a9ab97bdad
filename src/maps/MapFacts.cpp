// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapFacts.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace fnrx {

KeyColour KeyColourOf(std::uint8_t pal) {
  switch (pal) {
    case 0:
      return KeyColour::kBlue;
    case 21:
      return KeyColour::kRed;
    case 23:
      return KeyColour::kYellow;
    default:
      return KeyColour::kOther;
  }
}

const std::vector<MonsterKind>& MonsterKinds() {
  // The game's monster tiles, each pose a map can place them in.
  static const std::vector<MonsterKind> kinds = {
      {675, "Protozoid egg"},
      {1550, "Shark"},
      {1680, "Assault Trooper"},
      {1681, "Assault Trooper (running)"},
      {1682, "Assault Trooper (stays put)"},
      {1710, "Assault Trooper (on toilet)"},
      {1715, "Assault Trooper (shooting)"},
      {1725, "Assault Trooper (jetpack)"},
      {1741, "Assault Trooper (sitting)"},
      {1744, "Assault Trooper (ducking)"},
      {1820, "Octabrain"},
      {1821, "Octabrain (stays put)"},
      {1880, "Sentry Drone"},
      {1920, "Assault Commander"},
      {1921, "Assault Commander (stays put)"},
      {1960, "Recon Patrol Vehicle"},
      {2000, "Pig Cop"},
      {2001, "Pig Cop (stays put)"},
      {2045, "Pig Cop (diving)"},
      {2120, "Assault Enforcer"},
      {2121, "Assault Enforcer (stays put)"},
      {2150, "Assault Enforcer (spitting)"},
      {2160, "Assault Enforcer (feeding)"},
      {2165, "Assault Enforcer (jumping)"},
      {2360, "Turret"},
      {2370, "Protozoid Slimer"},
      {2630, "Battlelord"},
      {2631, "Battlelord (stays put)"},
      {2710, "Overlord"},
      {2760, "Cycloid Emperor"},
      {4610, "Protector Drone"},
      {4611, "Protector Drone (stays put)"},
  };
  return kinds;
}

bool IsMonsterTile(int tile) {
  // A table by tile number, made once: the facts ask for every sprite.
  static const std::vector<bool> monsters = [] {
    std::vector<bool> table(65536, false);
    for (const MonsterKind& k : MonsterKinds()) table[static_cast<std::size_t>(k.tile)] = true;
    return table;
  }();
  return tile >= 0 && tile < 65536 && monsters[static_cast<std::size_t>(tile)];
}

const char* MonsterName(int tile) {
  const std::vector<MonsterKind>& kinds = MonsterKinds();
  const auto it = std::lower_bound(kinds.begin(), kinds.end(), tile,
                                   [](const MonsterKind& k, int t) { return k.tile < t; });
  return it != kinds.end() && it->tile == tile ? it->name : nullptr;
}

namespace {

// The records of a map read into lists.
struct ListedRecords {
  const MapData& map;
  std::size_t Sectors() const { return map.sectors.size(); }
  std::size_t Walls() const { return map.walls.size(); }
  std::size_t Sprites() const { return map.sprites.size(); }
  const MapSector& Sector(std::size_t i) const { return map.sectors[i]; }
  const MapWall& Wall(std::size_t i) const { return map.walls[i]; }
  const MapSprite& Sprite(std::size_t i) const { return map.sprites[i]; }
};

// The records of a map where they lie in its bytes.
struct InPlaceRecords {
  const MapRecords& r;
  std::size_t Sectors() const { return r.sectors; }
  std::size_t Walls() const { return r.walls; }
  std::size_t Sprites() const { return r.sprites; }
  MapSector Sector(std::size_t i) const { return r.Sector(i); }
  MapWall Wall(std::size_t i) const { return r.Wall(i); }
  MapSprite Sprite(std::size_t i) const { return r.Sprite(i); }
};

template <class Records>
MapFacts Collect(const MapData& map, const Records& records, std::string refusal) {
  MapFacts f;
  f.kind = map.kind;
  f.version = map.version;
  f.dos_refusal = std::move(refusal);
  f.problem = map.problem;
  if (map.kind != MapKind::kMap) return f;

  f.sectors = static_cast<int>(records.Sectors());
  f.walls = static_cast<int>(records.Walls());
  f.sprites = static_cast<int>(records.Sprites());
  f.start_x = map.start_x;
  f.start_y = map.start_y;
  f.start_z = map.start_z;
  f.start_angle = map.start_ang;
  f.start_sector = map.start_sector;

  for (std::size_t i = 0; i < records.Sectors(); ++i) {
    const int lotag = records.Sector(i).lotag;
    if (lotag == kSecretSectorLotag) ++f.secrets;
    if (lotag == kEndLevelSectorLotag || lotag == kEndLevelMessageSectorLotag)
      ++f.end_level_sectors;
  }

  for (std::size_t i = 0; i < records.Sprites(); ++i) {
    const MapSprite s = records.Sprite(i);
    f.highest_sprite_tile = std::max<int>(f.highest_sprite_tile, s.picnum);
    switch (s.picnum) {
      case kPlayerStartTile:
        if (s.lotag == 0) ++f.dukematch_starts;
        if (s.lotag == 1) ++f.coop_starts;
        continue;
      case kAccessCardTile:
        switch (KeyColourOf(s.pal)) {
          case KeyColour::kBlue:
            ++f.keys_blue;
            break;
          case KeyColour::kRed:
            ++f.keys_red;
            break;
          case KeyColour::kYellow:
            ++f.keys_yellow;
            break;
          case KeyColour::kOther:
            ++f.keys_other;
            break;
        }
        continue;
      case kNukeButtonTile:
        ++f.nuke_buttons;
        continue;
      default:
        break;
    }
    if (!IsMonsterTile(s.picnum)) continue;
    // Lotag 0 counts as skill 1: such a monster is there at every skill.
    const int lowest = std::max<int>(s.lotag, 1);
    if (lowest > kSkills) {
      ++f.monsters_never;
      continue;
    }
    for (int skill = lowest; skill <= kSkills; ++skill) ++f.monsters_at_skill[skill - 1];
  }

  // The extent in locals: kept in registers over the whole loop.
  bool any = false;
  std::int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  const auto take = [&](std::int32_t x, std::int32_t y) {
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
      return;
    }
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  };
  for (std::size_t i = 0; i < records.Walls(); ++i) {
    const MapWall w = records.Wall(i);
    take(w.x, w.y);
  }
  if (!any) {
    take(map.start_x, map.start_y);
    for (std::size_t i = 0; i < records.Sprites(); ++i) {
      const MapSprite s = records.Sprite(i);
      take(s.x, s.y);
    }
  }
  f.min_x = min_x;
  f.max_x = max_x;
  f.min_y = min_y;
  f.max_y = max_y;
  return f;
}

}  // namespace

MapFacts FactsOf(const MapData& map) {
  return Collect(map, ListedRecords{map}, DosGameRefusal(map));
}

MapFacts FactsOf(const MapData& map, const MapRecords& records) {
  return Collect(map, InPlaceRecords{records}, DosGameRefusal(map, records));
}

MapFacts ReadMapFacts(const std::string& path) {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  MapData map;
  if (!ReadMapFileBytes(path, &bytes, &size, &map)) return FactsOf(map);
  MapRecords records;
  map = CheckMap(reinterpret_cast<const unsigned char*>(bytes.get()), size, &records);
  return FactsOf(map, records);
}

}  // namespace fnrx
