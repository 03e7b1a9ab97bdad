// SPDX-License-Identifier: GPL-3.0-or-later
// What a player wants to know of a map before playing it: whether the DOS game loads it, its
// starts, secrets, keys, exit and monsters, and how far it reaches.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "maps/MapReader.h"

namespace fnrx {

// Tiles and tags of the game that the facts look for.
constexpr int kPlayerStartTile = 1405;  // APLAYER: lotag 0 Dukematch, 1 co-op
constexpr int kAccessCardTile = 60;     // ACCESSCARD: its palette gives the colour
constexpr int kNukeButtonTile = 142;    // NUKEBUTTON: ends the level when pressed
constexpr int kSecretSectorLotag = 32767;
// A sector of these lotags ends the level when the player walks in (as int16: 65535, 65534).
constexpr int kEndLevelSectorLotag = -1;
constexpr int kEndLevelMessageSectorLotag = -2;
// The episodes' bosses end the level when they die: the Battlelord (BOSS1 and its stay-put
// pose), the Cycloid Emperor (BOSS2) and the Overlord (BOSS3) in their own palette 0 (in
// another palette they are lesser bosses whose death ends nothing), the Alien Queen (BOSS4 and
// its stay-put pose) in any palette.
constexpr int kEndingBossTiles[] = {2630, 2631, 2710, 2760};
constexpr int kAlienQueenTiles[] = {4740, 4741};
// The last tile of the DOS game's own art; a map using later tiles needs a mod's art files.
constexpr int kLastOriginalTile = 6143;
// Monsters carry in their lotag the lowest skill (1 to 4) at which they appear.
constexpr int kSkills = 4;
// How many stray sprites the facts name by number (all of them are counted).
constexpr int kNamedStraySprites = 10;

enum class KeyColour { kBlue, kRed, kYellow, kOther };
KeyColour KeyColourOf(std::uint8_t pal);

struct MonsterKind {
  int tile;
  const char* name;
};
// Every sprite tile that is a monster, once, with a name a player knows it by.
const std::vector<MonsterKind>& MonsterKinds();
bool IsMonsterTile(int tile);

struct MapFacts {
  MapKind kind = MapKind::kDamaged;
  std::int32_t version = 0;
  // "" when the DOS game loads the map, else why not (DosGameRefusal).
  std::string dos_refusal;
  // For kind != kMap: what is wrong (MapData::problem); the rest of the facts stay zero.
  std::string problem;

  int sectors = 0;
  int walls = 0;
  int sprites = 0;  // every sprite in the file, strays too (the DOS game's limit counts them)

  // Sprites outside every sector (MapData::stray_sprites): counted here and left out of every
  // fact below and of the picture. Their numbers in the file, the first kNamedStraySprites.
  int stray_sprites = 0;
  std::vector<int> stray_sprite_numbers;

  int dukematch_starts = 0;  // APLAYER sprites of lotag 0
  int coop_starts = 0;       // APLAYER sprites of lotag 1
  // The header's single-player start.
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::int32_t start_z = 0;
  int start_angle = 0;
  int start_sector = 0;

  int secrets = 0;
  int keys_blue = 0;
  int keys_red = 0;
  int keys_yellow = 0;
  int keys_other = 0;
  int Keys() const { return keys_blue + keys_red + keys_yellow + keys_other; }

  int nuke_buttons = 0;
  int end_level_sectors = 0;
  int ending_bosses = 0;  // bosses whose death ends the level
  bool HasExit() const { return nuke_buttons + end_level_sectors + ending_bosses > 0; }

  // monsters_at_skill[s - 1]: monsters present at skill s (those of lotag s or lower).
  std::array<int, kSkills> monsters_at_skill{};
  // Monster sprites whose lotag keeps them out at every skill.
  int monsters_never = 0;

  // The extent of the walls (of the sprites and the start when there are no walls).
  std::int32_t min_x = 0;
  std::int32_t min_y = 0;
  std::int32_t max_x = 0;
  std::int32_t max_y = 0;

  // The highest tile a sprite uses; past kLastOriginalTile the map needs a mod's art.
  int highest_sprite_tile = 0;
  bool NeedsExtraArt() const { return highest_sprite_tile > kLastOriginalTile; }
};

MapFacts FactsOf(const MapData& map);
// The same for a map checked by CheckMap or only by CheckMapLayout: one way through its bytes,
// nothing copied, every index checked on the way (a map whose indices do not hold has the
// facts of a damaged map, named as CheckMap names it).
MapFacts FactsOf(const MapData& map, const MapRecords& records);
// The facts of the map file at path (read as ReadMapFile reads it) in one pass over its bytes.
MapFacts ReadMapFacts(const std::string& path);

}  // namespace fnrx
