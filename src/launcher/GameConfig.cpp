// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/GameConfig.h"

#include <algorithm>

#include "dosfiles/TextFile.h"
#include "os/IOError.h"
#include "os/Paths.h"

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

// True when the key of line (its first n characters, only the ASCII letters turned to upper
// case) is word, which has n characters; a shorter line never has the key.
bool HasKey(const std::string& line, const char* word, std::size_t n) {
  if (line.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// The replacement lines of one rewrite, made once for all its lines.
struct Replacements {
  Replacements(uint8_t num_players, const std::string& player_name) {
    const std::string count = std::to_string(static_cast<unsigned>(num_players));
    num_players_line = "NUMPLAYERS = " + count;
    number_players_line = "NumberPlayers = " + count;
    // The alias goes in as stored, except for a lone LF (only a hand-edited settings file can
    // give one): the game would read it as a line end and find half a PlayerName line.
    std::string alias = player_name;
    alias.erase(std::remove(alias.begin(), alias.end(), '\n'), alias.end());
    player_name_line = "PlayerName = \"" + alias + "\"";
  }
  std::string num_players_line;     // COMMIT.DAT
  std::string number_players_line;  // DUKE3D.CFG
  std::string player_name_line;     // DUKE3D.CFG
};

// The replacement of line, or nullptr when it names no key of file.
const std::string* ReplacementFor(GameConfigFile file, const std::string& line,
                                  const Replacements& r) {
  if (file == GameConfigFile::kCommitDat)
    return HasKey(line, "NUMPLAYERS", 10) ? &r.num_players_line : nullptr;
  // "NUMBERPLAYERS" is tested first: its line never reaches the PLAYERNAME test.
  if (HasKey(line, "NUMBERPLAYERS", 13)) return &r.number_players_line;
  if (HasKey(line, "PLAYERNAME", 10)) return &r.player_name_line;
  return nullptr;
}

// Appends the line to write for one line read to out. A key line becomes its replacement; one
// holding lone LFs (a file saved with LF line ends reads as one line) keeps everything from
// its first LF on, so that replacing its first setting never throws away the settings after it.
void AppendFiltered(GameConfigFile file, const std::string& line, const Replacements& r,
                    std::string& out) {
  const std::string* replacement = ReplacementFor(file, line, r);
  if (!replacement) {
    out += line;
  } else {
    out += *replacement;
    const std::size_t lf = line.find('\n');
    if (lf != std::string::npos) out.append(line, lf, std::string::npos);
  }
  out += "\r\n";
}

void CopyFiltered(TextReader& in, TextWriter& out, GameConfigFile file, uint8_t num_players,
                  const std::string& player_name) {
  const Replacements r(num_players, player_name);
  std::string chunk;
  while (!in.Eof()) {
    AppendFiltered(file, in.ReadLn(), r, chunk);
    if (chunk.size() >= 32768) {
      out.Write(chunk);
      chunk.clear();
    }
  }
  out.Write(chunk);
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

  // The scratch file has the game's own name for it; only the complete, closed scratch file
  // takes the original's place, in one atomic rename: at every moment the game finds either
  // its old file or the new one. A link under either name is replaced, never written through;
  // the new file has the permission bits of the file read.
  ReplaceRules rules;
  rules.scratch_name = names.scratch;
  rules.mode = static_cast<mode_t>(in.FileMode());
  TextWriter out(original, rules);
  CopyFiltered(in, out, names.kind, num_players, player_name);
  in.Close();
  out.Close();
}

}  // namespace

void RewriteGameConfig(const LauncherState& state) {
  for (const ConfigFileNames& names : kConfigFiles)
    RewriteOne(state.Duke3DDir, names, state.NumPlayers, state.PlayerName);
}

std::string RewriteConfigBytes(GameConfigFile file, const std::string& input, uint8_t num_players,
                               const std::string& player_name) {
  const Replacements r(num_players, player_name);
  std::string output;
  TextReader in = TextReader::FromBytes(input);
  while (!in.Eof()) AppendFiltered(file, in.ReadLn(), r, output);
  return output;
}

}  // namespace fnrx
