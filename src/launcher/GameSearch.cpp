// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/GameSearch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <set>
#include <utility>

#include "os/DirectoryList.h"
#include "os/FileInfo.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

constexpr const char kGameProgram[] = "DUKE3D.EXE";
// A DOSBox configuration larger than this is no configuration a player wrote.
constexpr std::size_t kMaxConfSize = 1 << 20;
// DOSBox configurations looked at, at most (one per DOSBox version normally).
constexpr std::size_t kMaxConfs = 16;

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The words of a DOSBox command line: blanks separate, double quotes group.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace

std::string ExpandHome(const std::string& text, const std::string& home) {
  if (home.empty() || text.empty() || text[0] != '~') return text;
  if (text.size() == 1) return home;
  if (text[1] != kPathSep) return text;  // "~name" is another user's home: left as typed
  std::string base = home;
  while (base.size() > 1 && base.back() == kPathSep) base.pop_back();
  return base == std::string(1, kPathSep) ? text.substr(1) : base + text.substr(1);
}

std::vector<std::string> DosBoxMountedFolders(const std::string& conf_text, const std::string& home,
                                              std::size_t max_lines, std::size_t max_folders) {
  std::vector<std::string> folders;
  bool in_autoexec = false;
  std::size_t start = 0;
  for (std::size_t lines = 0;
       start <= conf_text.size() && lines < max_lines && folders.size() < max_folders; ++lines) {
    std::size_t end = conf_text.find('\n', start);
    if (end == std::string::npos) end = conf_text.size();
    const std::string line = Trim(conf_text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_autoexec = LowerAscii(line) == "[autoexec]";
      continue;
    }
    if (!in_autoexec) continue;
    // "mount c ~/dos", "@mount d "/my cd" -t cdrom"; "mount -u c" unmounts.
    std::vector<std::string> words = Words(line[0] == '@' ? line.substr(1) : line);
    if (words.size() < 3 || LowerAscii(words[0]) != "mount") continue;
    const std::string& drive = words[1];
    const bool is_drive = (drive.size() == 1 || (drive.size() == 2 && drive[1] == ':')) &&
                          std::isalpha(static_cast<unsigned char>(drive[0]));
    if (!is_drive || words[2].empty() || words[2][0] == '-') continue;
    folders.push_back(ExpandHome(words[2], home));
  }
  return folders;
}

std::vector<std::string> UsualGamePlaces(const std::string& home, const std::string& program_dir,
                                         const std::atomic<bool>* stop) {
  std::vector<std::string> places;
  auto add = [&places](const std::string& place) {
    if (place.empty() || places.size() >= kMaxGamePlaces) return;
    const std::string dir = IncludeTrailingSeparator(place);
    if (std::find(places.begin(), places.end(), dir) == places.end()) places.push_back(dir);
  };
  add(program_dir);
  if (home.empty()) return places;
  const std::string h = IncludeTrailingSeparator(home);
  add(h + ".dosbox");
  add(h + "dos");
  add(h + "games");
  DirectoryListing gog;
  if (ListDirectory(h + "GOG Games", 4096, &gog)) {
    std::vector<std::string> names;
    for (const DirectoryEntry& e : gog.entries)
      if (e.kind == DirectoryEntry::Kind::kDirectory &&
          LowerAscii(e.name).find("duke") != std::string::npos)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) add(h + "GOG Games/" + name);
  }
  DirectoryListing dosbox;
  if (ListDirectory(h + ".dosbox", 4096, &dosbox)) {
    std::vector<std::string> confs;
    for (const DirectoryEntry& e : dosbox.entries) {
      const std::string lower = LowerAscii(e.name);
      if (e.kind == DirectoryEntry::Kind::kRegularFile && StartsWith(lower, "dosbox-") &&
          EndsWith(lower, ".conf"))
        confs.push_back(e.name);
    }
    std::sort(confs.begin(), confs.end());
    if (confs.size() > kMaxConfs) confs.resize(kMaxConfs);
    for (const std::string& conf : confs) {
      if (places.size() >= kMaxGamePlaces || (stop && *stop)) break;
      std::string text;
      if (!ReadSmallRegularFile(h + ".dosbox/" + conf, kMaxConfSize, &text)) continue;
      for (const std::string& folder : DosBoxMountedFolders(text, home))
        if (!folder.empty() && folder[0] == kPathSep) add(folder);
    }
  }
  return places;
}

std::vector<std::string> FindGameFolders(const std::vector<std::string>& places,
                                         const GameSearchLimits& limits,
                                         const std::atomic<bool>* stop) {
  std::vector<std::string> found;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  std::size_t budget = limits.total;
  std::size_t folders = limits.folders;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::max(limits.seconds, 0.0)));
  for (const std::string& place : places) {
    // Breadth first, so that the shallowest game folder of a place comes first.
    std::vector<std::string> level = {IncludeTrailingSeparator(place)};
    for (int depth = 0; depth <= limits.depth && !level.empty(); ++depth) {
      std::vector<std::string> next;
      for (const std::string& dir : level) {
        if (budget == 0 || folders == 0 || found.size() >= limits.results) return found;
        if ((stop && *stop) || std::chrono::steady_clock::now() >= deadline) return found;
        // A folder tried counts also when it is not there: a list of places that name nothing
        // costs no less.
        --folders;
        DirectoryListing listing;
        if (!ListDirectory(dir, std::min(limits.per_directory, budget), &listing)) continue;
        budget -= listing.entries.size();
        if (!seen.insert({listing.device, listing.inode}).second) continue;
        std::vector<std::string> subdirs;
        bool holds_game = false;
        for (const DirectoryEntry& e : listing.entries) {
          if (e.kind == DirectoryEntry::Kind::kRegularFile &&
              EqualIgnoringCase(e.name, kGameProgram))
            holds_game = true;
          else if (e.kind == DirectoryEntry::Kind::kDirectory && e.name[0] != '.')
            subdirs.push_back(e.name);
        }
        if (holds_game) found.push_back(dir);
        std::sort(subdirs.begin(), subdirs.end());
        for (const std::string& name : subdirs) next.push_back(dir + name + kPathSep);
      }
      level = std::move(next);
    }
  }
  return found;
}

}  // namespace fnrx
