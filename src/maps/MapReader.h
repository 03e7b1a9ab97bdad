// Reading a BUILD map file: the header, the sectors, walls and sprites the launcher looks at,
// and whether the DOS game can load the map. Maps come from strangers' archives, so nothing in
// a file is trusted: every count is held against the file's own size before anything is kept,
// and every index is checked before anyone follows it.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

// Reads the bytes of a map file. Never fails by exception; a file that is no readable map
// says why in problem.
MapData ParseMap(const unsigned char* data, std::size_t size);

// Reads the map file at path: opened without blocking, a regular file only, at most
// kLargestMapSize bytes read (a longer file is named damaged without reading it all).
MapData ReadMapFile(const std::string& path);
// The same for a file already read into *bytes (bounded as above); false with *why set when
// the file could not be read.
bool ReadMapBytes(const std::string& path, std::string* bytes, std::string* why);

// "" when the DOS game can load a map of these bytes; otherwise why not, e.g.
// "This map is version 9; the DOS game reads version 7 maps."
std::string DosGameRefusal(const unsigned char* data, std::size_t size);
// The same for a map already read.
std::string DosGameRefusal(const MapData& map);
// What a native port of the game is refused: only another BUILD game's map, which no port of
// this game reads. A port reads the newer versions and their limits itself, and it names a
// damaged or older map in its own words without the crash the DOS game comes to.
std::string NativeGameRefusal(const MapData& map);

}  // namespace fnrx
