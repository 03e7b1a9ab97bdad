#include "launcher/MapCheck.h"

#include "maps/MapReader.h"
#include "platform/ProgramStarter.h"

namespace fnrx {

std::string GameMapRefusal(const std::string& game_dir, const std::string& map_path) {
  const ProgramKind game = ClassifyProgram(game_dir + "DUKE3D.EXE");
  if (game != ProgramKind::kDos && game != ProgramKind::kNative && game != ProgramKind::kWindows)
    return std::string();
  const MapData map = ReadMapFile(map_path);
  if (map.kind == MapKind::kUnreadable) return std::string();
  return game == ProgramKind::kDos ? DosGameRefusal(map) : NativeGameRefusal(map);
}

}  // namespace fnrx
