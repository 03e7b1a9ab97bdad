// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/MapCheck.h"

#include <memory>

#include "maps/MapReader.h"
#include "start/ProgramStarter.h"

namespace fnrx {

std::string GameMapRefusal(const std::string& game_dir, const std::string& map_path) {
  const ProgramKind game = ClassifyProgram(game_dir + "DUKE3D.EXE");
  if (game != ProgramKind::kDos && game != ProgramKind::kNative && game != ProgramKind::kWindows)
    return std::string();
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  MapData map;
  MapRecords records;
  if (ReadMapFileBytes(map_path, &bytes, &size, &map))
    map = CheckMap(reinterpret_cast<const unsigned char*>(bytes.get()), size, &records);
  if (map.kind == MapKind::kUnreadable) return std::string();
  return game == ProgramKind::kDos ? DosGameRefusal(map, records) : NativeGameRefusal(map);
}

}  // namespace fnrx
