#include "maps/MapFacts.h"

#include <algorithm>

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

const char* MonsterName(int tile) {
  const std::vector<MonsterKind>& kinds = MonsterKinds();
  const auto it = std::lower_bound(kinds.begin(), kinds.end(), tile,
                                   [](const MonsterKind& k, int t) { return k.tile < t; });
  return it != kinds.end() && it->tile == tile ? it->name : nullptr;
}

MapFacts FactsOf(const MapData& map) {
  MapFacts f;
  f.kind = map.kind;
  f.version = map.version;
  f.dos_refusal = DosGameRefusal(map);
  f.problem = map.problem;
  if (map.kind != MapKind::kMap) return f;

  f.sectors = static_cast<int>(map.sectors.size());
  f.walls = static_cast<int>(map.walls.size());
  f.sprites = static_cast<int>(map.sprites.size());
  f.start_x = map.start_x;
  f.start_y = map.start_y;
  f.start_z = map.start_z;
  f.start_angle = map.start_ang;
  f.start_sector = map.start_sector;

  for (const MapSector& s : map.sectors) {
    if (s.lotag == kSecretSectorLotag) ++f.secrets;
    if (s.lotag == kEndLevelSectorLotag || s.lotag == kEndLevelMessageSectorLotag)
      ++f.end_level_sectors;
  }

  for (const MapSprite& s : map.sprites) {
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
    if (MonsterName(s.picnum) == nullptr) continue;
    // Lotag 0 counts as skill 1: such a monster is there at every skill.
    const int lowest = std::max<int>(s.lotag, 1);
    if (lowest > kSkills) {
      ++f.monsters_never;
      continue;
    }
    for (int skill = lowest; skill <= kSkills; ++skill) ++f.monsters_at_skill[skill - 1];
  }

  bool any = false;
  const auto take = [&f, &any](std::int32_t x, std::int32_t y) {
    if (!any) {
      f.min_x = f.max_x = x;
      f.min_y = f.max_y = y;
      any = true;
      return;
    }
    f.min_x = std::min(f.min_x, x);
    f.max_x = std::max(f.max_x, x);
    f.min_y = std::min(f.min_y, y);
    f.max_y = std::max(f.max_y, y);
  };
  for (const MapWall& w : map.walls) take(w.x, w.y);
  if (!any) {
    take(map.start_x, map.start_y);
    for (const MapSprite& s : map.sprites) take(s.x, s.y);
  }
  return f;
}

}  // namespace fnrx
