// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a BUILD map file: the header, the sectors, walls and sprites the launcher looks at,
// and whether the DOS game can load the map. Maps come from strangers' archives, so nothing in
// a file is trusted: every count is held against the file's own size before anything is kept,
// and every index is checked before anyone follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fnrx {

// How many records an engine takes.
struct MapLimits {
  int sectors;
  int walls;
  int sprites;
};

// What the DOS game reads (version 7 only).
constexpr MapLimits kDosGameMapLimits{1024, 8192, 4096};
// What the newer engines read (versions 8 and 9); a count past these is damage.
constexpr MapLimits kNewerEngineMapLimits{4096, 16384, 16384};

// The file's layout: a 20-byte header, then each record kind after its uint16 count.
constexpr std::size_t kMapHeaderSize = 20;
constexpr std::size_t kMapCountSize = 2;
constexpr std::size_t kMapSectorSize = 40;
constexpr std::size_t kMapWallSize = 32;
constexpr std::size_t kMapSpriteSize = 44;

// The size of a map that holds as much as any engine takes; no longer file is a map.
constexpr std::size_t kLargestMapSize =
    kMapHeaderSize + 3 * kMapCountSize + kMapSectorSize * kNewerEngineMapLimits.sectors +
    kMapWallSize * kNewerEngineMapLimits.walls + kMapSpriteSize * kNewerEngineMapLimits.sprites;

enum class MapKind {
  kMap,           // a map of version 7, 8 or 9 whose records hold together
  kOlderVersion,  // version 5 or 6: other record layouts, not read
  kOtherGame,     // another BUILD game's encrypted map
  kDamaged,       // anything else, or records that do not hold together
  kUnreadable,    // the file itself could not be read (missing, not a regular file, ...)
};

struct MapSector {
  std::int16_t wallptr = 0;
  std::int16_t wallnum = 0;
  std::int16_t lotag = 0;
};

struct MapWall {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t point2 = 0;
  std::int16_t nextwall = -1;
  std::int16_t nextsector = -1;
};

struct MapSprite {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int16_t picnum = 0;
  std::uint8_t pal = 0;
  std::int16_t sectnum = 0;
  std::int16_t ang = 0;
  std::int16_t lotag = 0;
};

struct MapData {
  MapKind kind = MapKind::kDamaged;
  // Why the file is not a readable map, in a sentence; "" for kMap.
  std::string problem;
  // The header's version (also for older versions and most damaged files; 0 when the file
  // is too short to hold one).
  std::int32_t version = 0;
  // The single-player start.
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::int32_t start_z = 0;
  std::int16_t start_ang = 0;
  std::int16_t start_sector = 0;
  std::vector<MapSector> sectors;
  std::vector<MapWall> walls;
  std::vector<MapSprite> sprites;
  // The numbers of the sprites (in sprites, in the file's order) whose sector is none of the
  // map's sectors. Map editors leave such sprites behind and the engines skip or re-place them
  // on loading, so they leave the map readable: they are kept in sprites, named here, and left
  // out of what the map shows (its facts and its picture).
  std::vector<std::size_t> stray_sprites;
};

// Reads the bytes of a map file. Never fails by exception; a file that is no readable map
// says why in problem.
MapData ParseMap(const unsigned char* data, std::size_t size);

namespace map_layout {

// Where each field the launcher uses sits in its record (little-endian).
namespace header {
constexpr std::size_t kVersion = 0;
constexpr std::size_t kX = 4;
constexpr std::size_t kY = 8;
constexpr std::size_t kZ = 12;
constexpr std::size_t kAng = 16;
constexpr std::size_t kSector = 18;
}  // namespace header

namespace sector {
constexpr std::size_t kWallPtr = 0;
constexpr std::size_t kWallNum = 2;
constexpr std::size_t kLotag = 34;
}  // namespace sector

namespace wall {
constexpr std::size_t kX = 0;
constexpr std::size_t kY = 4;
constexpr std::size_t kPoint2 = 8;
constexpr std::size_t kNextWall = 10;
constexpr std::size_t kNextSector = 12;
}  // namespace wall

namespace sprite {
constexpr std::size_t kX = 0;
constexpr std::size_t kY = 4;
constexpr std::size_t kZ = 8;
constexpr std::size_t kPicnum = 14;
constexpr std::size_t kPal = 17;
constexpr std::size_t kSectnum = 24;
constexpr std::size_t kAng = 28;
constexpr std::size_t kLotag = 38;
}  // namespace sprite

// Little-endian fields, whatever the machine's own order.
inline std::int32_t I32(const unsigned char* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  std::int32_t r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}
inline std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::int16_t I16(const unsigned char* p) {
  const std::uint16_t v = U16(p);
  std::int16_t r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

// Whether the indices of one record point at records that exist: a sector's walls lie within
// the walls, a wall's next point, other side and next sector exist (or are -1 where -1 means
// none). Read as unsigned, a negative index is larger than any count, so each index takes one
// comparison. A sprite's sector is no index that must hold: a sprite outside every sector is a
// stray (MapData::stray_sprites), not damage.
inline bool SectorHolds(const unsigned char* p, std::size_t walls) {
  return std::size_t{U16(p + sector::kWallPtr)} + U16(p + sector::kWallNum) <= walls;
}
inline bool WallHolds(const unsigned char* p, std::size_t walls, std::size_t sectors) {
  // Plus one (modulo 2^16) turns -1 into 0 and a valid index i into i + 1.
  const std::size_t other = (U16(p + wall::kNextWall) + 1U) & 0xffffU;
  const std::size_t next_sector = (U16(p + wall::kNextSector) + 1U) & 0xffffU;
  return (U16(p + wall::kPoint2) < walls) & (other <= walls) & (next_sector <= sectors);
}
inline bool SpriteInSector(const unsigned char* p, std::size_t sectors) {
  return U16(p + sprite::kSectnum) < sectors;
}

}  // namespace map_layout

// A checked map's records where they lie in its bytes, decoded one at a time when asked for
// (nothing is copied): for a reader that walks them once.
struct MapRecords {
  const unsigned char* data = nullptr;
  std::size_t sectors = 0;
  std::size_t walls = 0;
  std::size_t sprites = 0;
  std::size_t sectors_at = 0;
  std::size_t walls_at = 0;
  std::size_t sprites_at = 0;
  // Decoded where they are used, so that a reader pays only for the fields it takes.
  MapSector Sector(std::size_t i) const {
    using namespace map_layout;
    const unsigned char* p = data + sectors_at + i * kMapSectorSize;
    MapSector s;
    s.wallptr = I16(p + sector::kWallPtr);
    s.wallnum = I16(p + sector::kWallNum);
    s.lotag = I16(p + sector::kLotag);
    return s;
  }
  MapWall Wall(std::size_t i) const {
    using namespace map_layout;
    const unsigned char* p = data + walls_at + i * kMapWallSize;
    MapWall w;
    w.x = I32(p + wall::kX);
    w.y = I32(p + wall::kY);
    w.point2 = I16(p + wall::kPoint2);
    w.nextwall = I16(p + wall::kNextWall);
    w.nextsector = I16(p + wall::kNextSector);
    return w;
  }
  MapSprite Sprite(std::size_t i) const {
    using namespace map_layout;
    const unsigned char* p = data + sprites_at + i * kMapSpriteSize;
    MapSprite s;
    s.x = I32(p + sprite::kX);
    s.y = I32(p + sprite::kY);
    s.z = I32(p + sprite::kZ);
    s.picnum = I16(p + sprite::kPicnum);
    s.pal = p[sprite::kPal];
    s.sectnum = I16(p + sprite::kSectnum);
    s.ang = I16(p + sprite::kAng);
    s.lotag = I16(p + sprite::kLotag);
    return s;
  }
};

// Checks bytes as ParseMap does, without copying the records: the result holds the kind, the
// problem and the header (its record lists stay empty); for kMap, *records points into data.
MapData CheckMap(const unsigned char* data, std::size_t size, MapRecords* records);
// The first half of CheckMap: the header, the counts and the file's length, not the indices.
// For kMap, *records points into data, but no index in them has been checked yet: a reader
// must see IndicesHold (or check each index on its own way through) before it follows any.
MapData CheckMapLayout(const unsigned char* data, std::size_t size, MapRecords* records);
// Whether every index in records points at a record that exists (what CheckMap holds them to;
// a sprite's sector is not one of them).
bool IndicesHold(const MapRecords& records);
// The first index in records that does not hold, in words ("" when every one does).
std::string IndexProblem(const MapRecords& records);

// Reads the map file at path: opened without blocking, a regular file only, at most
// kLargestMapSize bytes read (a longer file is named damaged without reading it all).
MapData ReadMapFile(const std::string& path);
// The bytes of the map file at path as ReadMapFile reads them, into *bytes and *size; false,
// with *failure telling why (unreadable, or longer than any map), when there is nothing to check.
bool ReadMapFileBytes(const std::string& path, std::unique_ptr<char[]>* bytes, std::size_t* size,
                      MapData* failure);

// "" when the DOS game can load a map of these bytes; otherwise why not, e.g.
// "This map is version 9; the DOS game reads version 7 maps."
std::string DosGameRefusal(const unsigned char* data, std::size_t size);
// The same for a map already read (by ParseMap or ReadMapFile).
std::string DosGameRefusal(const MapData& map);
// The same for a map checked by CheckMap, whose counts are in records.
std::string DosGameRefusal(const MapData& map, const MapRecords& records);
// The DOS game keeps its sectors in a table of kDosGameMapLimits.sectors entries and looks a
// sprite's sector up there: a stray sprite whose sector lies past that table (or is negative)
// makes it read outside the table. "" when no sprite of records does; else the first one, in
// words. Strays within the table (past the map's last sector) read an empty entry and pass.
std::string DosSectorTableProblem(const MapRecords& records);
// What a native port of the game is refused: only another BUILD game's map, which no port of
// this game reads. A port reads the newer versions and their limits itself, and it names a
// damaged or older map in its own words without the crash the DOS game comes to.
std::string NativeGameRefusal(const MapData& map);

}  // namespace fnrx
