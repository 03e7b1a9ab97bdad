#include "launcher/GameConfig.h"

#include <algorithm>

#include "platform/FileHandle.h"
#include "platform/IOError.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

namespace fnrx {

namespace {

struct ConfigFileNames {
  GameConfigFile kind;
  const char* file;
  const char* scratch;
};

constexpr ConfigFileNames kConfigFiles[] = {
    {GameConfigFile::kCommitDat, "COMMIT.DAT", "COMMIT.NEW"},
    {GameConfigFile::kDuke3DCfg, "DUKE3D.CFG", "DUKE3D.NEW"},
};

// The key of a line: its first n characters, with only the ASCII letters turned to upper case.
std::string KeyOf(const std::string& line, std::size_t n) {
  std::string key = line.substr(0, n);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// The replacement of a key line. A line holding lone LFs (a file saved with LF line ends
// reads as one line) keeps everything from its first LF on, so that replacing its first
// setting never throws away the settings after it.
std::string Replace(const std::string& line, const std::string& replacement) {
  const std::size_t lf = line.find('\n');
  return lf == std::string::npos ? replacement : replacement + line.substr(lf);
}

// The line to write for one line read: its replacement when it names a key, else itself.
std::string FilterLine(GameConfigFile file, const std::string& line, uint8_t num_players,
                       const std::string& player_name) {
  const std::string count = std::to_string(static_cast<unsigned>(num_players));
  if (file == GameConfigFile::kCommitDat) {
    if (KeyOf(line, 10) == "NUMPLAYERS") return Replace(line, "NUMPLAYERS = " + count);
    return line;
  }
  // "NUMBERPLAYERS" is tested first: its line never reaches the PLAYERNAME test.
  if (KeyOf(line, 13) == "NUMBERPLAYERS") return Replace(line, "NumberPlayers = " + count);
  if (KeyOf(line, 10) == "PLAYERNAME") {
    // The alias goes in as stored, except for a lone LF (only a hand-edited settings file can
    // give one): the game would read it as a line end and find half a PlayerName line.
    std::string alias = player_name;
    alias.erase(std::remove(alias.begin(), alias.end(), '\n'), alias.end());
    return Replace(line, "PlayerName = \"" + alias + "\"");
  }
  return line;
}

void CopyFiltered(TextReader& in, TextWriter& out, GameConfigFile file, uint8_t num_players,
                  const std::string& player_name) {
  while (!in.Eof()) out.WriteLine(FilterLine(file, in.ReadLn(), num_players, player_name));
}

void RewriteOne(const std::string& dir, const ConfigFileNames& names, uint8_t num_players,
                const std::string& player_name) {
  // The file is written back under the spelling it has on disk, never as a twin beside it.
  const std::string original = ResolveCase(dir + names.file);
  TextReader in(original);
  // The new file is put in place by a rename, which the file's own permission would not
  // stop; a read-only file is refused before anything is written.
  const int attr = FileGetAttr(original);
  if (attr != -1 && (attr & kAttrReadOnly)) RaiseIOError(kAccessDenied);

  const std::string scratch = ResolveCase(dir + names.scratch);
  // An old scratch file is replaced by a fresh one: whatever that name pointed at (a link to
  // the original, say) is not written through.
  DeleteFile(scratch);
  try {
    TextWriter out(scratch);
    CopyFiltered(in, out, names.kind, num_players, player_name);
    in.Close();
    out.Close();
    // Only the complete, closed scratch file takes the original's place, in one atomic
    // rename: at every moment the game finds either its old file or the new one.
    ReplaceWithFinishedFile(scratch, original);
  } catch (...) {
    DeleteFile(scratch);
    throw;
  }
}

}  // namespace

void RewriteGameConfig(const LauncherState& state) {
  for (const ConfigFileNames& names : kConfigFiles)
    RewriteOne(state.Duke3DDir, names, state.NumPlayers, state.PlayerName);
}

std::string RewriteConfigBytes(GameConfigFile file, const std::string& input, uint8_t num_players,
                               const std::string& player_name) {
  std::string output;
  TextReader in = TextReader::FromBytes(input);
  while (!in.Eof()) {
    output += FilterLine(file, in.ReadLn(), num_players, player_name);
    output += "\r\n";
  }
  return output;
}

}  // namespace fnrx
