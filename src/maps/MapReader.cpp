// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "os/FileHandle.h"
#include "os/IOError.h"

namespace fnrx {

namespace {

using namespace map_layout;

// Another BUILD game's maps begin with these four bytes and are encrypted after them.
constexpr unsigned char kOtherGameMagic[4] = {'B', 'L', 'M', 0x1a};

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

}  // namespace

std::string IndexProblem(const MapRecords& r) {
  const std::size_t walls = r.walls;
  const std::size_t sectors = r.sectors;
  for (std::size_t i = 0; i < sectors; ++i) {
    const MapSector s = r.Sector(i);
    if (s.wallptr < 0 || s.wallnum < 0 ||
        static_cast<std::size_t>(s.wallptr) + static_cast<std::size_t>(s.wallnum) > walls)
      return "sector " + N(i) + "'s walls (" + std::to_string(s.wallnum) + " from wall " +
             std::to_string(s.wallptr) + ") run past the " + N(walls) + " walls";
  }
  for (std::size_t i = 0; i < walls; ++i) {
    const MapWall w = r.Wall(i);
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
  return std::string();
}

MapData CheckMapLayout(const unsigned char* data, std::size_t size, MapRecords* records) {
  MapData map;
  *records = MapRecords();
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

  MapRecords r;
  r.data = data;
  std::string why;
  std::size_t pos = kMapHeaderSize;
  if (!TakeCount(data, size, &pos, kNewerEngineMapLimits.sectors, kMapSectorSize, "sectors",
                 &r.sectors, &why))
    return Named(std::move(map), MapKind::kDamaged, why);
  r.sectors_at = pos;
  pos += r.sectors * kMapSectorSize;
  if (!TakeCount(data, size, &pos, kNewerEngineMapLimits.walls, kMapWallSize, "walls", &r.walls,
                 &why))
    return Named(std::move(map), MapKind::kDamaged, why);
  r.walls_at = pos;
  pos += r.walls * kMapWallSize;
  if (!TakeCount(data, size, &pos, kNewerEngineMapLimits.sprites, kMapSpriteSize, "sprites",
                 &r.sprites, &why))
    return Named(std::move(map), MapKind::kDamaged, why);
  r.sprites_at = pos;
  pos += r.sprites * kMapSpriteSize;
  if (pos != size)
    return Named(std::move(map), MapKind::kDamaged,
                 "the file is " + N(size - pos) + " bytes longer than its counts say (" + N(size) +
                     " bytes; its records end at " + N(pos) + ")");
  map.kind = MapKind::kMap;
  *records = r;
  return map;
}

bool IndicesHold(const MapRecords& r) {
  // Every test ORs into one flag: no branch on the way, and the exact place of a fault is
  // looked for only when there is one.
  bool hold = true;
  const unsigned char* p = r.data + r.sectors_at;
  for (std::size_t i = 0; i < r.sectors; ++i, p += kMapSectorSize) hold &= SectorHolds(p, r.walls);
  p = r.data + r.walls_at;
  for (std::size_t i = 0; i < r.walls; ++i, p += kMapWallSize)
    hold &= WallHolds(p, r.walls, r.sectors);
  return hold;
}

MapData CheckMap(const unsigned char* data, std::size_t size, MapRecords* records) {
  MapData map = CheckMapLayout(data, size, records);
  if (map.kind != MapKind::kMap || IndicesHold(*records)) return map;
  // Only a damaged map walks its records a second time, to name the first index that is wrong.
  const std::string why = IndexProblem(*records);
  *records = MapRecords();
  return Named(std::move(map), MapKind::kDamaged, why);
}

MapData ParseMap(const unsigned char* data, std::size_t size) {
  MapRecords r;
  MapData map = CheckMap(data, size, &r);
  if (map.kind != MapKind::kMap) return map;
  map.sectors.resize(r.sectors);
  for (std::size_t i = 0; i < r.sectors; ++i) map.sectors[i] = r.Sector(i);
  map.walls.resize(r.walls);
  for (std::size_t i = 0; i < r.walls; ++i) map.walls[i] = r.Wall(i);
  map.sprites.resize(r.sprites);
  for (std::size_t i = 0; i < r.sprites; ++i) {
    map.sprites[i] = r.Sprite(i);
    if (static_cast<std::uint16_t>(map.sprites[i].sectnum) >= r.sectors)
      map.stray_sprites.push_back(i);
  }
  return map;
}

namespace {

// Reads at most limit bytes of the regular file at path into *buf (sized from the file's own
// size, never from more than limit + 1 bytes); *size tells how many came. False with *why set
// when the file cannot be read.
bool ReadBounded(const std::string& path, std::size_t limit, std::unique_ptr<char[]>* buf,
                 std::size_t* size, std::string* why) {
  FileHandle file = FileHandle::OpenForReading(path);
  if (!file.IsOpen()) {
    *why = IOErrorText(file.Error());
    return false;
  }
  // One byte past what the file said it holds tells a file that grew since, and one past the
  // limit a file longer than any map, without reading all of it.
  const auto said = static_cast<std::size_t>(std::max<off_t>(file.Status().st_size, 0));
  const std::size_t room = std::min(said, limit) + 1;
  buf->reset(new char[room]);
  const std::ptrdiff_t n = file.Read(buf->get(), room);
  if (n < 0) {
    *why = IOErrorText(file.Error());
    return false;
  }
  *size = static_cast<std::size_t>(n);
  return true;
}

}  // namespace

bool ReadMapFileBytes(const std::string& path, std::unique_ptr<char[]>* bytes, std::size_t* size,
                      MapData* failure) {
  std::string why;
  if (!ReadBounded(path, kLargestMapSize, bytes, size, &why)) {
    *failure = Named(MapData(), MapKind::kUnreadable, why);
    return false;
  }
  if (*size > kLargestMapSize) {
    *failure =
        Named(MapData(), MapKind::kDamaged,
              "the file is longer than any map (more than " + N(kLargestMapSize) + " bytes)");
    return false;
  }
  return true;
}

MapData ReadMapFile(const std::string& path) {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  MapData failure;
  if (!ReadMapFileBytes(path, &bytes, &size, &failure)) return failure;
  return ParseMap(reinterpret_cast<const unsigned char*>(bytes.get()), size);
}

namespace {

// The first sprite whose sector the DOS game would look up outside its sector table, or "".
template <class SectorOf>
std::string SectorTableProblem(std::size_t count, SectorOf sector_of) {
  for (std::size_t i = 0; i < count; ++i) {
    const int s = sector_of(i);
    if (s < 0 || s >= kDosGameMapLimits.sectors)
      return "sprite " + N(i) + "'s sector (" + std::to_string(s) +
             ") lies outside the DOS game's table of " + std::to_string(kDosGameMapLimits.sectors) +
             " sectors";
  }
  return std::string();
}

std::string Refusal(const MapData& map, std::size_t sectors, std::size_t walls, std::size_t sprites,
                    const std::string& table_problem) {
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
  } counts[] = {{sectors, kDosGameMapLimits.sectors, "sectors"},
                {walls, kDosGameMapLimits.walls, "walls"},
                {sprites, kDosGameMapLimits.sprites, "sprites"}};
  for (const auto& c : counts) {
    if (c.count > static_cast<std::size_t>(c.limit))
      return "This map has " + N(c.count) + " " + c.what + "; the DOS game reads at most " +
             std::to_string(c.limit) + ".";
  }
  if (!table_problem.empty()) return "The DOS game cannot load this map: " + table_problem + ".";
  return std::string();
}

// Whether the sector table is worth walking: only a map the DOS game would otherwise load.
bool WithinDosLimits(const MapData& map, std::size_t sectors, std::size_t walls,
                     std::size_t sprites) {
  return map.kind == MapKind::kMap && map.version == 7 &&
         sectors <= static_cast<std::size_t>(kDosGameMapLimits.sectors) &&
         walls <= static_cast<std::size_t>(kDosGameMapLimits.walls) &&
         sprites <= static_cast<std::size_t>(kDosGameMapLimits.sprites);
}

}  // namespace

std::string DosSectorTableProblem(const MapRecords& records) {
  return SectorTableProblem(records.sprites, [&records](std::size_t i) {
    return static_cast<int>(
        I16(records.data + records.sprites_at + i * kMapSpriteSize + sprite::kSectnum));
  });
}

std::string DosGameRefusal(const MapData& map) {
  std::string table;
  if (!map.stray_sprites.empty() &&
      WithinDosLimits(map, map.sectors.size(), map.walls.size(), map.sprites.size()))
    table = SectorTableProblem(map.sprites.size(), [&map](std::size_t i) {
      return static_cast<int>(map.sprites[i].sectnum);
    });
  return Refusal(map, map.sectors.size(), map.walls.size(), map.sprites.size(), table);
}

std::string DosGameRefusal(const MapData& map, const MapRecords& records) {
  std::string table;
  if (WithinDosLimits(map, records.sectors, records.walls, records.sprites))
    table = DosSectorTableProblem(records);
  return Refusal(map, records.sectors, records.walls, records.sprites, table);
}

std::string DosGameRefusal(const unsigned char* data, std::size_t size) {
  if (size > kLargestMapSize) {
    MapData map;
    return DosGameRefusal(
        Named(std::move(map), MapKind::kDamaged,
              "the file is longer than any map (more than " + N(kLargestMapSize) + " bytes)"));
  }
  MapRecords records;
  const MapData map = CheckMap(data, size, &records);
  return DosGameRefusal(map, records);
}

std::string NativeGameRefusal(const MapData& map) {
  if (map.kind != MapKind::kOtherGame) return std::string();
  return DosGameRefusal(map);
}

}  // namespace fnrx
