#include "maps/MapReader.h"

#include <cstring>
#include <utility>

#include "platform/FileHandle.h"
#include "platform/IOError.h"

namespace fnrx {

namespace {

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

// Another BUILD game's maps begin with these four bytes and are encrypted after them.
constexpr unsigned char kOtherGameMagic[4] = {'B', 'L', 'M', 0x1a};

std::int32_t I32(const unsigned char* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  std::int32_t r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::int16_t I16(const unsigned char* p) {
  const std::uint16_t v = U16(p);
  std::int16_t r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

MapData Named(MapData map, MapKind kind, std::string problem) {
  map.kind = kind;
  map.problem = std::move(problem);
  map.sectors.clear();
  map.walls.clear();
  map.sprites.clear();
  return map;
}

std::string N(std::size_t n) {
  return std::to_string(n);
}

// Reads one record kind's count and checks that it is within the engines' limit and that its
// records fit in the file. *pos moves past the count; the records start there.
bool TakeCount(const unsigned char* data, std::size_t size, std::size_t* pos, int limit,
               std::size_t record_size, const char* what, std::size_t* count, std::string* why) {
  if (size - *pos < kMapCountSize) {
    *why = "the file ends before the number of " + std::string(what) + " (it has " + N(size) +
           " bytes)";
    return false;
  }
  *count = U16(data + *pos);
  *pos += kMapCountSize;
  if (*count > static_cast<std::size_t>(limit)) {
    *why = "it claims " + N(*count) + " " + what + "; no engine reads more than " + N(limit);
    return false;
  }
  // The count is at most a few thousand, so the product cannot overflow.
  if (size - *pos < *count * record_size) {
    *why = "the file ends inside its " + std::string(what) + " (it has " + N(size) +
           " bytes; its " + N(*count) + " " + what + " need " + N(*pos + *count * record_size) +
           ")";
    return false;
  }
  return true;
}

// Checks that every index in the records points at a record that exists.
std::string IndexProblem(const MapData& map) {
  const std::size_t walls = map.walls.size();
  const std::size_t sectors = map.sectors.size();
  for (std::size_t i = 0; i < sectors; ++i) {
    const MapSector& s = map.sectors[i];
    if (s.wallptr < 0 || s.wallnum < 0 ||
        static_cast<std::size_t>(s.wallptr) + static_cast<std::size_t>(s.wallnum) > walls)
      return "sector " + N(i) + "'s walls (" + std::to_string(s.wallnum) + " from wall " +
             std::to_string(s.wallptr) + ") run past the " + N(walls) + " walls";
  }
  for (std::size_t i = 0; i < walls; ++i) {
    const MapWall& w = map.walls[i];
    if (w.point2 < 0 || static_cast<std::size_t>(w.point2) >= walls)
      return "wall " + N(i) + "'s next point (" + std::to_string(w.point2) +
             ") is not one of the " + N(walls) + " walls";
    if (w.nextwall < -1 || (w.nextwall >= 0 && static_cast<std::size_t>(w.nextwall) >= walls))
      return "wall " + N(i) + "'s other side (" + std::to_string(w.nextwall) +
             ") is not one of the " + N(walls) + " walls";
    if (w.nextsector < -1 ||
        (w.nextsector >= 0 && static_cast<std::size_t>(w.nextsector) >= sectors))
      return "wall " + N(i) + "'s next sector (" + std::to_string(w.nextsector) +
             ") is not one of the " + N(sectors) + " sectors";
  }
  for (std::size_t i = 0; i < map.sprites.size(); ++i) {
    const MapSprite& s = map.sprites[i];
    if (s.sectnum < 0 || static_cast<std::size_t>(s.sectnum) >= sectors)
      return "sprite " + N(i) + "'s sector (" + std::to_string(s.sectnum) + ") is not one of the " +
             N(sectors) + " sectors";
  }
  return std::string();
}

}  // namespace

MapData ParseMap(const unsigned char* data, std::size_t size) {
  MapData map;
  if (size >= sizeof kOtherGameMagic &&
      std::memcmp(data, kOtherGameMagic, sizeof kOtherGameMagic) == 0)
    return Named(std::move(map), MapKind::kOtherGame, "an encrypted map of another BUILD game");
  if (size < 4)
    return Named(std::move(map), MapKind::kDamaged,
                 "the file has " + N(size) + " bytes, too few for a map's header");
  map.version = I32(data + header::kVersion);
  if (map.version == 5 || map.version == 6)
    return Named(std::move(map), MapKind::kOlderVersion,
                 "version " + std::to_string(map.version) + " maps have another layout");
  if (map.version < 7 || map.version > 9)
    return Named(std::move(map), MapKind::kDamaged,
                 "it begins with version number " + std::to_string(map.version) +
                     ", which no BUILD map has");
  if (size < kMapHeaderSize)
    return Named(std::move(map), MapKind::kDamaged,
                 "the file ends inside the map's header (it has " + N(size) + " of " +
                     N(kMapHeaderSize) + " bytes)");
  map.start_x = I32(data + header::kX);
  map.start_y = I32(data + header::kY);
  map.start_z = I32(data + header::kZ);
  map.start_ang = I16(data + header::kAng);
  map.start_sector = I16(data + header::kSector);

  std::string why;
  std::size_t pos = kMapHeaderSize;
  std::size_t count = 0;
  if (!TakeCount(data, size, &pos, kNewerEngineMapLimits.sectors, kMapSectorSize, "sectors", &count,
                 &why))
    return Named(std::move(map), MapKind::kDamaged, why);
  map.sectors.resize(count);
  for (MapSector& s : map.sectors) {
    s.wallptr = I16(data + pos + sector::kWallPtr);
    s.wallnum = I16(data + pos + sector::kWallNum);
    s.lotag = I16(data + pos + sector::kLotag);
    pos += kMapSectorSize;
  }
  if (!TakeCount(data, size, &pos, kNewerEngineMapLimits.walls, kMapWallSize, "walls", &count,
                 &why))
    return Named(std::move(map), MapKind::kDamaged, why);
  map.walls.resize(count);
  for (MapWall& w : map.walls) {
    w.x = I32(data + pos + wall::kX);
    w.y = I32(data + pos + wall::kY);
    w.point2 = I16(data + pos + wall::kPoint2);
    w.nextwall = I16(data + pos + wall::kNextWall);
    w.nextsector = I16(data + pos + wall::kNextSector);
    pos += kMapWallSize;
  }
  if (!TakeCount(data, size, &pos, kNewerEngineMapLimits.sprites, kMapSpriteSize, "sprites", &count,
                 &why))
    return Named(std::move(map), MapKind::kDamaged, why);
  map.sprites.resize(count);
  for (MapSprite& s : map.sprites) {
    s.x = I32(data + pos + sprite::kX);
    s.y = I32(data + pos + sprite::kY);
    s.z = I32(data + pos + sprite::kZ);
    s.picnum = I16(data + pos + sprite::kPicnum);
    s.pal = data[pos + sprite::kPal];
    s.sectnum = I16(data + pos + sprite::kSectnum);
    s.ang = I16(data + pos + sprite::kAng);
    s.lotag = I16(data + pos + sprite::kLotag);
    pos += kMapSpriteSize;
  }
  if (pos != size)
    return Named(std::move(map), MapKind::kDamaged,
                 "the file is " + N(size - pos) + " bytes longer than its counts say (" + N(size) +
                     " bytes; its records end at " + N(pos) + ")");
  why = IndexProblem(map);
  if (!why.empty()) return Named(std::move(map), MapKind::kDamaged, why);
  map.kind = MapKind::kMap;
  return map;
}

bool ReadMapBytes(const std::string& path, std::string* bytes, std::string* why) {
  FileHandle file = FileHandle::OpenForReading(path);
  if (!file.IsOpen()) {
    *why = IOErrorText(file.Error());
    return false;
  }
  // One byte past the largest map tells a longer file without reading all of it.
  std::string got(kLargestMapSize + 1, '\0');
  const std::ptrdiff_t n = file.Read(got.data(), got.size());
  if (n < 0) {
    *why = IOErrorText(file.Error());
    return false;
  }
  got.resize(static_cast<std::size_t>(n));
  *bytes = std::move(got);
  return true;
}

MapData ReadMapFile(const std::string& path) {
  std::string bytes;
  std::string why;
  if (!ReadMapBytes(path, &bytes, &why)) {
    MapData map;
    return Named(std::move(map), MapKind::kUnreadable, why);
  }
  if (bytes.size() > kLargestMapSize) {
    MapData map;
    return Named(std::move(map), MapKind::kDamaged,
                 "the file is longer than any map (more than " + N(kLargestMapSize) + " bytes)");
  }
  return ParseMap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string DosGameRefusal(const MapData& map) {
  switch (map.kind) {
    case MapKind::kUnreadable:
      return "The map cannot be read: " + map.problem + ".";
    case MapKind::kOtherGame:
      return "This is an encrypted map of another BUILD game; the DOS game cannot read it.";
    case MapKind::kOlderVersion:
      return "This map is version " + std::to_string(map.version) +
             ", an older layout; the DOS game reads version 7 maps.";
    case MapKind::kDamaged:
      return "This map is damaged: " + map.problem + ".";
    case MapKind::kMap:
      break;
  }
  if (map.version != 7)
    return "This map is version " + std::to_string(map.version) +
           "; the DOS game reads version 7 maps.";
  const struct {
    std::size_t count;
    int limit;
    const char* what;
  } counts[] = {{map.sectors.size(), kDosGameMapLimits.sectors, "sectors"},
                {map.walls.size(), kDosGameMapLimits.walls, "walls"},
                {map.sprites.size(), kDosGameMapLimits.sprites, "sprites"}};
  for (const auto& c : counts) {
    if (c.count > static_cast<std::size_t>(c.limit))
      return "This map has " + N(c.count) + " " + c.what + "; the DOS game reads at most " +
             std::to_string(c.limit) + ".";
  }
  return std::string();
}

std::string DosGameRefusal(const unsigned char* data, std::size_t size) {
  if (size > kLargestMapSize) {
    MapData map;
    return DosGameRefusal(
        Named(std::move(map), MapKind::kDamaged,
              "the file is longer than any map (more than " + N(kLargestMapSize) + " bytes)"));
  }
  return DosGameRefusal(ParseMap(data, size));
}

std::string NativeGameRefusal(const MapData& map) {
  if (map.kind != MapKind::kOtherGame) return std::string();
  return DosGameRefusal(map);
}

}  // namespace fnrx
