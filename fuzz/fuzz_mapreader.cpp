// SPDX-License-Identifier: GPL-3.0-or-later
// The map reader on arbitrary bytes: a map from a stranger's archive is read, summed up and
// drawn without trusting any count or index in it.
//
// Properties:
// - Reading never crashes, never reads outside the bytes and never allocates more records than
//   the bytes hold (the sanitizers and the memory limit watch that).
// - A file taken as a map has exactly the size its counts give, counts within the engines'
//   limits, and every index points at a record that exists (checked here on its own); the
//   sprites outside every sector, and only they, are named as strays and counted in the facts.
// - A file not taken as a map has a reason, and so does the DOS game's refusal of it.
// - The refusal from the bytes equals the refusal from the map read from them, and the facts
//   taken in place from the bytes (after the whole check, or after the layout's alone with the
//   indices checked on the way) equal those of the map read into lists.
// - The facts and the overhead picture of an accepted map stay inside what the map holds, and
//   the picture's points inside the picture.
// - The facts as JSON, with the bytes as the file's name, are valid UTF-8 without raw control
//   characters.
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "maps/MapFacts.h"
#include "maps/MapFactsText.h"
#include "maps/MapPicture.h"
#include "maps/MapReader.h"

namespace {

using fnrx::MapData;
using fnrx::MapKind;

std::string IndexFault(const MapData& map) {
  const long walls = static_cast<long>(map.walls.size());
  const long sectors = static_cast<long>(map.sectors.size());
  for (const auto& s : map.sectors)
    if (s.wallptr < 0 || s.wallnum < 0 || s.wallptr + s.wallnum > walls) return "sector walls";
  for (const auto& w : map.walls) {
    if (w.point2 < 0 || w.point2 >= walls) return "point2";
    if (w.nextwall < -1 || w.nextwall >= walls) return "nextwall";
    if (w.nextsector < -1 || w.nextsector >= sectors) return "nextsector";
  }
  // A sprite outside every sector is no fault, but it is named as a stray, and only then.
  std::size_t next_stray = 0;
  for (std::size_t i = 0; i < map.sprites.size(); ++i) {
    const bool outside = map.sprites[i].sectnum < 0 || map.sprites[i].sectnum >= sectors;
    const bool named = next_stray < map.stray_sprites.size() && map.stray_sprites[next_stray] == i;
    if (outside != named) return "stray sprite " + std::to_string(i);
    next_stray += named;
  }
  if (next_stray != map.stray_sprites.size()) return "stray sprites";
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MapData map = fnrx::ParseMap(data, size);
  const std::string refusal = fnrx::DosGameRefusal(map);
  FNRX_CHECK(refusal == fnrx::DosGameRefusal(data, size), refusal);

  if (map.kind == MapKind::kMap) {
    FNRX_CHECK(map.problem.empty(), map.problem);
    const std::size_t expected =
        fnrx::kMapHeaderSize + 3 * fnrx::kMapCountSize + fnrx::kMapSectorSize * map.sectors.size() +
        fnrx::kMapWallSize * map.walls.size() + fnrx::kMapSpriteSize * map.sprites.size();
    FNRX_CHECK(expected == size, std::to_string(size));
    FNRX_CHECK(map.version >= 7 && map.version <= 9, std::to_string(map.version));
    const std::string fault = IndexFault(map);
    FNRX_CHECK(fault.empty(), fault);
  } else {
    FNRX_CHECK(!map.problem.empty(), "no problem named");
    FNRX_CHECK(!refusal.empty(), "no refusal");
    FNRX_CHECK(map.sectors.empty() && map.walls.empty() && map.sprites.empty(), "records kept");
  }

  const fnrx::MapFacts facts = fnrx::FactsOf(map);
  // The facts taken in place from the bytes are the same as those of the map read into lists.
  fnrx::MapRecords records;
  const MapData checked = fnrx::CheckMap(data, size, &records);
  FNRX_CHECK(checked.kind == map.kind && checked.problem == map.problem, checked.problem);
  const std::string listed = fnrx::FactsJson({{"", facts}});
  const std::string in_place = fnrx::FactsJson({{"", fnrx::FactsOf(checked, records)}});
  FNRX_CHECK(listed == in_place, listed + " / " + in_place);
  // So are those taken as a file's are: the layout checked first, the indices on the one way
  // through the records that gathers the facts.
  const MapData laid_out = fnrx::CheckMapLayout(data, size, &records);
  const std::string one_way = fnrx::FactsJson({{"", fnrx::FactsOf(laid_out, records)}});
  FNRX_CHECK(listed == one_way, listed + " / " + one_way);
  FNRX_CHECK(facts.dukematch_starts + facts.coop_starts + facts.Keys() + facts.nuke_buttons +
                     facts.monsters_at_skill[fnrx::kSkills - 1] + facts.monsters_never +
                     facts.stray_sprites <=
                 static_cast<int>(map.sprites.size()),
             "more facts than sprites");
  FNRX_CHECK(facts.stray_sprites == static_cast<int>(map.stray_sprites.size()), "strays counted");
  // Every boss that ends the level is a monster too.
  FNRX_CHECK(
      facts.ending_bosses <= facts.monsters_at_skill[fnrx::kSkills - 1] + facts.monsters_never,
      "more ending bosses than monsters");
  FNRX_CHECK(facts.secrets + facts.end_level_sectors <= static_cast<int>(map.sectors.size()),
             "more tagged sectors than sectors");

  const int w = 1 + (size % 300);
  const int h = 1 + ((size / 3) % 300);
  const fnrx::MapPictureGeometry pic = fnrx::PictureOf(map, w, h, 2);
  FNRX_CHECK(pic.segments.size() <= map.walls.size(), "segments");
  for (const auto& s : pic.segments) {
    for (const auto& p : {s.a, s.b}) {
      FNRX_CHECK(std::isfinite(p.x) && std::isfinite(p.y), "point not finite");
    }
  }
  // The picture fits where the player plays (far helper sectors may lie outside it): that
  // area's corners land inside the picture.
  const fnrx::MapShape shape = fnrx::ShapeOf(map);
  const fnrx::PictureFit fit = fnrx::FitArea(shape.play_area, w, h, 2);
  if (fit.scale > 0) {
    for (const fnrx::PicturePoint& corner :
         {fnrx::PicturePoint{shape.play_area.min_x, shape.play_area.min_y},
          fnrx::PicturePoint{shape.play_area.max_x, shape.play_area.max_y}}) {
      const fnrx::PicturePoint p = fit.Place(corner);
      FNRX_CHECK(std::isfinite(p.x) && std::isfinite(p.y), "corner not finite");
      FNRX_CHECK(p.x >= -1e-6 && p.x <= w + 1e-6 && p.y >= -1e-6 && p.y <= h + 1e-6,
                 std::to_string(p.x) + "," + std::to_string(p.y));
    }
  }

  const std::string name(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  const std::string json = fnrx::FactsJson({{name, facts}});
  FNRX_CHECK(fnrx::IsValidUtf8(json), json);
  for (const char c : json) {
    const auto u = static_cast<unsigned char>(c);
    FNRX_CHECK(u >= 0x20 || u == '\n', json);
  }
  return 0;
}
