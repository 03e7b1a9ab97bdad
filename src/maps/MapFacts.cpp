// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapFacts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // The game's monster tiles (as the game's DEFS.CON numbers them), each pose a map can place
  // them in.
  static const std::vector<MonsterKind> kinds = {
      {675, "Protozoid egg"},
      {1550, "Shark"},
      {1680, "Assault Trooper"},
      {1681, "Assault Trooper (running)"},
      {1682, "Assault Trooper (stays put)"},
      {1715, "Assault Trooper (shooting)"},
      {1725, "Assault Trooper (jetpack)"},
      {1741, "Assault Trooper (on toilet)"},
      {1742, "Assault Trooper (sitting)"},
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
      {2710, "Cycloid Emperor"},
      {2760, "Overlord"},
      {4610, "Protector Drone"},
      {4611, "Protector Drone (stays put)"},
      {4670, "Protector Drone (hanging)"},
      {4690, "Protector Drone (jumping)"},
      {4740, "Alien Queen"},
      {4741, "Alien Queen (stays put)"},
  };
  return kinds;
}

namespace {

// What a sprite's tile means to the facts.
enum Role : std::uint8_t {
  kNoRole,
  kStartRole,
  kKeyRole,
  kNukeButtonRole,
  kMonsterRole,
  kEndingBossRole,  // a monster whose death ends the level in palette 0
  kAlienQueenRole,  // a monster whose death ends the level in any palette
};

// Every tile the facts look for lies below this; a table of roles that size is made once.
constexpr int kRoleTiles = 8192;

const std::array<std::uint8_t, kRoleTiles>& Roles() {
  static const std::array<std::uint8_t, kRoleTiles> roles = [] {
    std::array<std::uint8_t, kRoleTiles> table{};
    for (const MonsterKind& k : MonsterKinds())
      table[static_cast<std::size_t>(k.tile)] = kMonsterRole;
    for (int tile : kEndingBossTiles) table[static_cast<std::size_t>(tile)] = kEndingBossRole;
    for (int tile : kAlienQueenTiles) table[static_cast<std::size_t>(tile)] = kAlienQueenRole;
    table[kPlayerStartTile] = kStartRole;
    table[kAccessCardTile] = kKeyRole;
    table[kNukeButtonTile] = kNukeButtonRole;
    return table;
  }();
  return roles;
}

std::uint8_t RoleOf(const std::uint8_t* roles, int tile) {
  // A negative tile read as unsigned is past the table.
  const auto t = static_cast<unsigned>(tile);
  return t < static_cast<unsigned>(kRoleTiles) ? roles[t] : std::uint8_t{kNoRole};
}

}  // namespace

bool IsMonsterTile(int tile) {
  return RoleOf(Roles().data(), tile) >= kMonsterRole;
}

namespace {

// The facts gathered record by record, in the order the file holds them.
class Tally {
 public:
  Tally() : roles_(Roles().data()) {}

  void Sector(int lotag) {
    secrets_ += lotag == kSecretSectorLotag;
    end_level_sectors_ += (lotag == kEndLevelSectorLotag) | (lotag == kEndLevelMessageSectorLotag);
  }

  void Wall(std::int32_t x, std::int32_t y) {
    min_x_ = std::min(min_x_, x);
    max_x_ = std::max(max_x_, x);
    min_y_ = std::min(min_y_, y);
    max_y_ = std::max(max_y_, y);
  }

  void Sprite(int picnum, std::uint8_t pal, int lotag) {
    highest_tile_ = std::max(highest_tile_, picnum);
    switch (RoleOf(roles_, picnum)) {
      case kNoRole:
        return;
      case kStartRole:
        dukematch_starts_ += lotag == 0;
        coop_starts_ += lotag == 1;
        return;
      case kKeyRole:
        ++keys_[static_cast<int>(KeyColourOf(pal))];
        return;
      case kNukeButtonRole:
        ++nuke_buttons_;
        return;
      case kEndingBossRole:
        ending_bosses_ += pal == 0;
        break;
      case kAlienQueenRole:
        ++ending_bosses_;
        break;
      default:
        break;
    }
    // A monster's lotag is the lowest skill at which it is there (0 counts as 1); past the
    // last skill it is there at none.
    ++by_lowest_skill_[static_cast<std::size_t>(std::clamp(lotag, 1, kSkills + 1))];
  }

  void Stray(std::size_t number) {
    if (strays_ < kNamedStraySprites) stray_numbers_.push_back(static_cast<int>(number));
    ++strays_;
  }

  // The facts so far into *f; without walls, the extent comes from the start and the sprites
  // given here.
  template <class EachSprite>
  void Finish(const MapData& map, EachSprite each_sprite, MapFacts* f) const {
    f->secrets = secrets_;
    f->end_level_sectors = end_level_sectors_;
    f->dukematch_starts = dukematch_starts_;
    f->coop_starts = coop_starts_;
    f->keys_blue = keys_[static_cast<int>(KeyColour::kBlue)];
    f->keys_red = keys_[static_cast<int>(KeyColour::kRed)];
    f->keys_yellow = keys_[static_cast<int>(KeyColour::kYellow)];
    f->keys_other = keys_[static_cast<int>(KeyColour::kOther)];
    f->nuke_buttons = nuke_buttons_;
    f->ending_bosses = ending_bosses_;
    f->highest_sprite_tile = highest_tile_;
    f->stray_sprites = strays_;
    f->stray_sprite_numbers = stray_numbers_;
    int present = 0;
    for (int skill = 1; skill <= kSkills; ++skill) {
      present += by_lowest_skill_[static_cast<std::size_t>(skill)];
      f->monsters_at_skill[static_cast<std::size_t>(skill - 1)] = present;
    }
    f->monsters_never = by_lowest_skill_[kSkills + 1];
    if (f->walls > 0) {
      f->min_x = min_x_;
      f->max_x = max_x_;
      f->min_y = min_y_;
      f->max_y = max_y_;
      return;
    }
    Tally extent;
    extent.Wall(map.start_x, map.start_y);
    each_sprite([&extent](std::int32_t x, std::int32_t y) { extent.Wall(x, y); });
    f->min_x = extent.min_x_;
    f->max_x = extent.max_x_;
    f->min_y = extent.min_y_;
    f->max_y = extent.max_y_;
  }

 private:
  const std::uint8_t* roles_;
  int secrets_ = 0;
  int end_level_sectors_ = 0;
  std::int32_t min_x_ = std::numeric_limits<std::int32_t>::max();
  std::int32_t max_x_ = std::numeric_limits<std::int32_t>::min();
  std::int32_t min_y_ = std::numeric_limits<std::int32_t>::max();
  std::int32_t max_y_ = std::numeric_limits<std::int32_t>::min();
  int highest_tile_ = 0;
  int dukematch_starts_ = 0;
  int coop_starts_ = 0;
  std::array<int, 4> keys_{};
  int nuke_buttons_ = 0;
  int ending_bosses_ = 0;
  int strays_ = 0;
  std::vector<int> stray_numbers_;
  // [1..kSkills]: monsters whose lowest skill that is; [kSkills + 1]: at no skill.
  std::array<int, kSkills + 2> by_lowest_skill_{};
};

// The facts every map has, readable or not; the counts and the start only for kMap.
MapFacts Begin(const MapData& map, std::string refusal, std::size_t sectors, std::size_t walls,
               std::size_t sprites) {
  MapFacts f;
  f.kind = map.kind;
  f.version = map.version;
  f.dos_refusal = std::move(refusal);
  f.problem = map.problem;
  if (map.kind != MapKind::kMap) return f;
  f.sectors = static_cast<int>(sectors);
  f.walls = static_cast<int>(walls);
  f.sprites = static_cast<int>(sprites);
  f.start_x = map.start_x;
  f.start_y = map.start_y;
  f.start_z = map.start_z;
  f.start_angle = map.start_ang;
  f.start_sector = map.start_sector;
  return f;
}

// The walls' part of TallyInPlace, the most of a map's records: their extent and indices.
bool TallyWalls(const MapRecords& r, Tally* t) {
  using namespace map_layout;
  const unsigned char* p = r.data + r.walls_at;
#if defined(__SSE2__)
  static_assert(wall::kX == 0 && wall::kY == 4 && wall::kPoint2 == 8 && wall::kNextWall == 10 &&
                    wall::kNextSector == 12,
                "one 16-byte load holds a wall's fields in this order");
  if (r.walls == 0) return true;
  // The first 16 bytes of a wall in one register: x and y as its first two 32-bit lanes,
  // point2, nextwall and nextsector as its 16-bit lanes 4, 5 and 6. An index holds when it is
  // at most its limit as unsigned 16-bit (a saturating subtraction leaves 0); nextwall and
  // nextsector get 1 added first, so that -1 (none) becomes 0. Lanes that are no index have the
  // limit 0xffff, past which nothing is.
  const auto lim = [](std::size_t n) { return static_cast<short>(static_cast<std::uint16_t>(n)); };
  const __m128i add = _mm_set_epi16(0, 1, 1, 0, 0, 0, 0, 0);
  const __m128i limit =
      _mm_set_epi16(-1, lim(r.sectors), lim(r.walls), lim(r.walls - 1), -1, -1, -1, -1);
  const auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  // The extent in doubles, which hold every int32 exactly (SSE2 has no 32-bit minimum); two
  // walls a turn into two sets of registers, so that no turn waits for the one before.
  __m128i over_a = _mm_setzero_si128(), over_b = over_a;
  __m128d low_a = _mm_cvtepi32_pd(load(p)), high_a = low_a, low_b = low_a, high_b = low_a;
  std::size_t i = 0;
  for (; i + 2 <= r.walls; i += 2, p += 2 * kMapWallSize) {
    const __m128i a = load(p), b = load(p + kMapWallSize);
    over_a = _mm_or_si128(over_a, _mm_subs_epu16(_mm_add_epi16(a, add), limit));
    over_b = _mm_or_si128(over_b, _mm_subs_epu16(_mm_add_epi16(b, add), limit));
    const __m128d xy_a = _mm_cvtepi32_pd(a), xy_b = _mm_cvtepi32_pd(b);
    low_a = _mm_min_pd(low_a, xy_a);
    high_a = _mm_max_pd(high_a, xy_a);
    low_b = _mm_min_pd(low_b, xy_b);
    high_b = _mm_max_pd(high_b, xy_b);
  }
  if (i < r.walls) {
    const __m128i a = load(p);
    over_a = _mm_or_si128(over_a, _mm_subs_epu16(_mm_add_epi16(a, add), limit));
    low_a = _mm_min_pd(low_a, _mm_cvtepi32_pd(a));
    high_a = _mm_max_pd(high_a, _mm_cvtepi32_pd(a));
  }
  double low[2], high[2];
  _mm_storeu_pd(low, _mm_min_pd(low_a, low_b));
  _mm_storeu_pd(high, _mm_max_pd(high_a, high_b));
  t->Wall(static_cast<std::int32_t>(low[0]), static_cast<std::int32_t>(low[1]));
  t->Wall(static_cast<std::int32_t>(high[0]), static_cast<std::int32_t>(high[1]));
  const __m128i over = _mm_or_si128(over_a, over_b);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xffff;
#else
  bool hold = true;
  for (std::size_t i = 0; i < r.walls; ++i, p += kMapWallSize) {
    hold &= WallHolds(p, r.walls, r.sectors);
    t->Wall(I32(p + wall::kX), I32(p + wall::kY));
  }
  return hold;
#endif
}

// One way through the records where they lie in the bytes: each record is read once, for its
// facts and for its indices together. False when an index does not hold (the tally is then
// of no use).
bool TallyInPlace(const MapRecords& r, Tally* t) {
  using namespace map_layout;
  bool hold = true;
  const unsigned char* p = r.data + r.sectors_at;
  for (std::size_t i = 0; i < r.sectors; ++i, p += kMapSectorSize) {
    hold &= SectorHolds(p, r.walls);
    t->Sector(I16(p + sector::kLotag));
  }
  hold &= TallyWalls(r, t);
  p = r.data + r.sprites_at;
  for (std::size_t i = 0; i < r.sprites; ++i, p += kMapSpriteSize) {
    if (SpriteInSector(p, r.sectors))
      t->Sprite(I16(p + sprite::kPicnum), p[sprite::kPal], I16(p + sprite::kLotag));
    else
      t->Stray(i);
  }
  return hold;
}

}  // namespace

MapFacts FactsOf(const MapData& map) {
  MapFacts f =
      Begin(map, DosGameRefusal(map), map.sectors.size(), map.walls.size(), map.sprites.size());
  if (map.kind != MapKind::kMap) return f;
  Tally t;
  for (const MapSector& s : map.sectors) t.Sector(s.lotag);
  for (const MapWall& w : map.walls) t.Wall(w.x, w.y);
  const auto in_sector = [&map](const MapSprite& s) {
    return static_cast<std::uint16_t>(s.sectnum) < map.sectors.size();
  };
  for (std::size_t i = 0; i < map.sprites.size(); ++i) {
    const MapSprite& s = map.sprites[i];
    if (in_sector(s))
      t.Sprite(s.picnum, s.pal, s.lotag);
    else
      t.Stray(i);
  }
  t.Finish(
      map,
      [&map, &in_sector](const auto& take) {
        for (const MapSprite& s : map.sprites)
          if (in_sector(s)) take(s.x, s.y);
      },
      &f);
  return f;
}

MapFacts FactsOf(const MapData& map, const MapRecords& records) {
  if (map.kind != MapKind::kMap) return Begin(map, DosGameRefusal(map, records), 0, 0, 0);
  Tally t;
  if (!TallyInPlace(records, &t)) {
    // Damaged after all: named by the first index that does not hold, as CheckMap names it.
    MapData damaged = map;
    damaged.kind = MapKind::kDamaged;
    damaged.problem = IndexProblem(records);
    return FactsOf(damaged);
  }
  MapFacts f =
      Begin(map, DosGameRefusal(map, records), records.sectors, records.walls, records.sprites);
  t.Finish(
      map,
      [&records](const auto& take) {
        using namespace map_layout;
        const unsigned char* p = records.data + records.sprites_at;
        for (std::size_t i = 0; i < records.sprites; ++i, p += kMapSpriteSize)
          if (SpriteInSector(p, records.sectors)) take(I32(p + sprite::kX), I32(p + sprite::kY));
      },
      &f);
  return f;
}

MapFacts ReadMapFacts(const std::string& path) {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  MapData map;
  if (!ReadMapFileBytes(path, &bytes, &size, &map)) return FactsOf(map);
  MapRecords records;
  // The layout only: the indices are checked on the one way through the records that takes
  // the facts.
  map = CheckMapLayout(reinterpret_cast<const unsigned char*>(bytes.get()), size, &records);
  return FactsOf(map, records);
}

}  // namespace fnrx
