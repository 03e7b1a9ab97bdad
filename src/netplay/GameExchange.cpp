// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/GameExchange.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "dosfiles/DosNames.h"
#include "maps/MapReader.h"
#include "os/ReceivedFile.h"

namespace fnrx {

namespace {

// Describes a game as its map and its scripts, each by size and SHA-256, and carries that
// description between launchers as text. DescribeGame hashes the files and DescriptionDocument
// prints the result; ParseDescription reads such text back under strict limits. All of them walk
// kGameScripts by index, so entry i of scripts belongs to name i throughout. DescribeGame and
// ParseDescription fill a local description and copy it out as their last step, so a failure
// leaves the caller's object as it was.
constexpr const char* kMagic = "FNRX32-GAME";

// Digests are compared as plain strings, so just one spelling is accepted: upper-case digits are
// refused.
bool IsHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A decimal size without sign or leading blanks, at most max.
bool ParseSize(const std::string& s, std::uint64_t max, std::uint64_t* out) {
  // The largest 64-bit number has 20 digits; leading zeros count towards that length.
  if (s.empty() || s.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Tested before the multiplication, so v can neither pass max nor wrap. With max 8388608 and v
    // 838860, the digit 8 gives (8388608 - 8) / 10 = 838860 and passes, while 9 gives 838859 and
    // is refused. max must be at least 9, or the unsigned subtraction would wrap.
    if (v > (max - static_cast<unsigned>(c - '0')) / 10) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *out = v;
  return true;
}

// A run of blanks separates like a single one and no empty word is stored, so a line of blanks
// gives an empty list.
std::vector<std::string> SplitBlanks(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string DigestText(const FileDigest& d) {
  return std::to_string(d.size) + " " + d.sha256;
}

}  // namespace

bool operator==(const GameDescription& a, const GameDescription& b) {
  if (a.map_name != b.map_name || a.map.size != b.map.size || a.map.sha256 != b.map.sha256)
    return false;
  for (std::size_t i = 0; i < a.scripts.size(); ++i) {
    const ScriptEntry& x = a.scripts[i];
    const ScriptEntry& y = b.scripts[i];
    if (x.present != y.present) return false;
    // Digests count only when the script is present on both sides; two absent scripts are equal
    // whatever their digests hold.
    if (x.present && (x.digest.size != y.digest.size || x.digest.sha256 != y.digest.sha256))
      return false;
  }
  return true;
}

bool IsValidDosMapName(const std::string& name) {
  const std::size_t dot = name.find('.');
  // For "E1L1.MAP" the first dot is at 4 and the size must be 8. A second dot would fall into the
  // three extension characters and fail the comparison with MAP.
  if (dot == std::string::npos || dot == 0 || dot > 8 || name.size() != dot + 4) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // isalnum follows the locale and may accept letters above ASCII; the test against 0x80 keeps
    // those out.
    if (!(std::isalnum(c) && c < 0x80) && c != '_' && c != '-') return false;
  }
  const std::string ext = name.substr(dot + 1);
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(ext[i])) != "MAP"[i]) return false;
  return !IsDosDeviceName(name);
}

std::string DescriptionDocument(const GameDescription& d) {
  std::string text = std::string(kMagic) + " " + std::to_string(kExchangeVersion) + "\n";
  text += d.map_name.empty() ? std::string("map none\n")
                             : "map " + d.map_name + " " + DigestText(d.map) + "\n";
  // Every script gets a line, even an absent one, because ParseDescription refuses a text that
  // leaves one out.
  for (std::size_t i = 0; i < kGameScripts.size(); ++i) {
    text += std::string("script ") + kGameScripts[i] + " ";
    text += d.scripts[i].present ? DigestText(d.scripts[i].digest) : std::string("absent");
    text += "\n";
  }
  return text;
}

std::string ParseDescription(const std::string& text, GameDescription* description) {
  if (text.size() > kMaxDescriptionBytes) return "the host's description is too long";
  // Once this has passed, the host's words quoted in later messages are printable ASCII. CR is
  // refused too, so a text with CRLF line ends does not get through.
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u >= 0x7f)
      return "the host's description holds bytes other than text";
  }
  // A text cut inside its last line is caught here; one cut exactly at a line end is caught by the
  // checks for missing entries after the loop.
  if (text.empty() || text.back() != '\n') return "the host's description is cut short";
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> head = SplitBlanks(line);
  if (head.size() != 2 || head[0] != kMagic) return "the host did not send a game description";
  // Compared as text, so "01" does not pass for 1. At most 8 characters of the host's word reach
  // the message.
  if (head[1] != std::to_string(kExchangeVersion))
    return "the host's launcher speaks another version of the map exchange (" +
           head[1].substr(0, 8) + ")";
  GameDescription d;
  bool have_map = false;
  // Kept apart from ScriptEntry::present: a script listed as absent has been mentioned although
  // present stays false, and a second line for it must still be refused.
  std::array<bool, kGameScripts.size()> have_script = {};
  while (std::getline(in, line)) {
    const std::vector<std::string> w = SplitBlanks(line);
    if (w.empty()) continue;
    if (w[0] == "map") {
      if (have_map) return "the host's description names two maps";
      have_map = true;
      // Leaves d.map_name empty, which is the mark for no user map.
      if (w.size() == 2 && w[1] == "none") continue;
      if (w.size() != 4) return "the host's description of its map is malformed";
      // Asked before IsValidDosMapName, which refuses device names as well, so that the player
      // reads the particular reason. The name has no checked length yet, hence the cut.
      if (IsDosDeviceName(w[1]))
        return "the host's map is named " + w[1].substr(0, kMaxDosMapNameLength) +
               ", the name of a DOS device: the game would open the device, not the map";
      if (!IsValidDosMapName(w[1]))
        return "the host's map name is not a DOS map name (8.3 letters and digits ending in .MAP)";
      if (!ParseSize(w[2], kMaxExchangedMapBytes, &d.map.size))
        return "the host's map is larger than " + std::to_string(kMaxExchangedMapBytes) + " bytes";
      if (!IsHex64(w[3])) return "the host's map digest is malformed";
      d.map_name = w[1];
      d.map.sha256 = w[3];
    } else if (w[0] == "script") {
      // A line without a name runs to the end of the list just like an unknown name, and both are
      // skipped.
      std::size_t i = 0;
      while (i < kGameScripts.size() && (w.size() < 2 || w[1] != kGameScripts[i])) ++i;
      if (i == kGameScripts.size()) continue;  // a script a later version may add
      if (have_script[i])
        return std::string("the host's description names ") + kGameScripts[i] + " twice";
      have_script[i] = true;
      if (w.size() == 3 && w[2] == "absent") continue;
      if (w.size() != 4 || !ParseSize(w[2], kMaxScriptBytes, &d.scripts[i].digest.size) ||
          !IsHex64(w[3]))
        return std::string("the host's description of ") + kGameScripts[i] + " is malformed";
      d.scripts[i].present = true;
      d.scripts[i].digest.sha256 = w[3];
    }
    // Other lines are entries a later version may add.
  }
  if (!have_map) return "the host's description names no map";
  for (std::size_t i = 0; i < kGameScripts.size(); ++i)
    if (!have_script[i])
      return std::string("the host's description does not mention ") + kGameScripts[i];
  *description = d;
  return std::string();
}

Outcome DescribeGame(const std::string& game_dir, const std::string& map_path,
                     const std::string& map_dos_name, GameDescription* description,
                     std::string* map_bytes) {
  GameDescription d;
  std::string error;
  for (std::size_t i = 0; i < kGameScripts.size(); ++i) {
    const std::string path = game_dir + kGameScripts[i];
    // Only a missing file is described as absent. One that exists but cannot be hashed, for
    // instance because it is above kMaxScriptBytes, fails the whole description.
    if (KindOfPath(path) == EntryKind::kNone) continue;
    if (!Sha256OfFile(path, kMaxScriptBytes, &d.scripts[i].digest, &error)) return Failure{error};
    d.scripts[i].present = true;
  }
  if (!map_path.empty()) {
    if (!IsValidDosMapName(map_dos_name))
      return Failure{"the map " + map_path + " has no DOS name other players' games could use"};
    // What every peer may fetch: the map's own file (never what a link there points at, a
    // private key, say) and only bytes the map reader takes for a BUILD map, whatever program
    // the game folder holds and whether or not a check before the start looked at it.
    std::string bytes;
    // One call yields both digest and content. The map check and *map_bytes use that content
    // instead of opening the file again, so what is described, checked and handed out stays the
    // same.
    if (!Sha256OfFile(map_path, kMaxExchangedMapBytes, &d.map, &error, &bytes, LastLink::kRefuse))
      return Failure{error};
    MapRecords records;
    const MapData checked =
        CheckMap(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &records);
    if (checked.kind != MapKind::kMap) {
      std::string why = checked.problem;
      if (!why.empty() && why.back() == '.') why.pop_back();
      return Failure{"the map " + map_path +
                     " is not a BUILD map other players' games could read: " + why};
    }
    // Reached only after the last check that can fail. Without a map *map_bytes is not touched.
    if (map_bytes) *map_bytes = std::move(bytes);
    d.map_name = map_dos_name;
  }
  *description = d;
  return Outcome();
}

}  // namespace fnrx
