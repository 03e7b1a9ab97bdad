// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/AddMaps.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <stdexcept>

#include "launcher/ErrorText.h"
#include "launcher/LauncherState.h"
#include "launcher/Settings.h"
#include "maps/MapFactsText.h"
#include "os/DirectoryList.h"
#include "os/FileInfo.h"
#include "os/IOError.h"
#include "os/Paths.h"
#include "os/ReceivedFile.h"

namespace fnrx {

namespace {

// A maps folder of more entries than this is not read whole to find free names; the names
// that were not read are still never replaced (the link that names a file never replaces).
constexpr std::size_t kMaxFolderEntries = 1000000;
// The largest file compared byte for byte with a map of the same name.
constexpr std::size_t kLargestCompared = 16u << 20;
// Names shown for what an archive holds besides its maps, before "and N more".
constexpr std::size_t kNamesShown = 12;

std::string Stem(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string JoinPath(std::string dir, const std::string& name) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name;
}

// A base name the DOS game takes: the stem's letters, digits, '_' and '-', in capitals.
std::string DosStem(const std::string& name) {
  std::string out;
  for (char c : Stem(name)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  }
  return out.empty() ? std::string("MAP") : out;
}

class Planner {
 public:
  explicit Planner(const std::string& dir) : dir_(dir) {
    DirectoryListing listing;
    if (ListDirectory(dir, kMaxFolderEntries, &listing))
      for (const DirectoryEntry& e : listing.entries) {
        const std::string key = FoldAsciiCase(e.name);
        taken_.insert(key);
        // The exact spelling first, as the launcher finds a name.
        auto it = spelled_.find(key);
        if (it == spelled_.end() || e.name == key) spelled_[key] = e.name;
      }
  }

  void Plan(AddPlan* plan, std::size_t s, std::size_t m) {
    const ArchiveMap& map = plan->sources[s].maps[m];
    PlannedMap p;
    p.source = s;
    p.map = m;
    if (map.verdict == MapVerdict::kDamaged) {
      plan->maps.push_back(p);
      return;
    }
    // The same bytes added a moment ago from another file of this batch.
    const auto same = planned_bytes_.find(map.bytes);
    if (same != planned_bytes_.end() && FoldAsciiCase(same->second) == FoldAsciiCase(map.name)) {
      p.action = AddAction::kAlreadyThere;
      p.target = same->second;
      plan->maps.push_back(p);
      return;
    }
    const std::string key = FoldAsciiCase(map.name);
    if (map.name.empty() || map.name[0] == '.') {
      p.why_other_name = "a name beginning with a dot is hidden";
    } else if (taken_.count(key)) {
      const auto spelled = spelled_.find(key);
      if (spelled != spelled_.end() && SameBytes(spelled->second, map.bytes)) {
        p.action = AddAction::kAlreadyThere;
        p.target = spelled->second;
        plan->maps.push_back(p);
        return;
      }
      const std::string other =
          spelled != spelled_.end() ? spelled->second : map.name;  // taken by this batch
      p.why_other_name = other + " is another map";
    } else if (map.has_notes && taken_.count(FoldAsciiCase(map.notes_name))) {
      p.why_other_name = map.notes_name + " is taken";
    }
    if (p.why_other_name.empty()) {
      p.action = AddAction::kAdd;
      p.target = map.name;
      p.notes_target = map.has_notes ? map.notes_name : std::string();
    } else {
      const std::string stem = FreeStem(map.name);
      if (stem.empty()) {
        p.why_other_name += "; no free name is left";
        plan->maps.push_back(p);
        return;
      }
      p.action = AddAction::kAddUnderOtherName;
      p.target = stem + ".MAP";
      p.notes_target = map.has_notes ? stem + ".TXT" : std::string();
    }
    Reserve(p.target);
    if (!p.notes_target.empty()) Reserve(p.notes_target);
    planned_bytes_.emplace(map.bytes, p.target);
    plan->maps.push_back(p);
  }

 private:
  void Reserve(const std::string& name) {
    taken_.insert(FoldAsciiCase(name));
    spelled_.erase(FoldAsciiCase(name));  // a name of this batch: never "already there"
  }

  bool SameBytes(const std::string& name, const std::string& bytes) const {
    std::string there;
    if (bytes.size() > kLargestCompared) return false;
    return ReadSmallRegularFile(JoinPath(dir_, name), bytes.size(), &there) && there == bytes;
  }

  // Eight characters at most (the stem, '_' and a number), free as a map's name and as its notes'
  // name.
  std::string FreeStem(const std::string& name) const {
    const std::string base = DosStem(name);
    if (base.size() <= 8 && Free(base)) return base;
    for (unsigned n = 2; n < 1000000; ++n) {
      const std::string digits = std::to_string(n);
      const std::string stem = base.substr(0, 7 - digits.size()) + "_" + digits;
      if (Free(stem)) return stem;
    }
    return std::string();
  }
  bool Free(const std::string& stem) const {
    return !taken_.count(FoldAsciiCase(stem + ".MAP")) &&
           !taken_.count(FoldAsciiCase(stem + ".TXT"));
  }

  std::string dir_;
  std::set<std::string> taken_;                 // folded names in the folder and planned
  std::map<std::string, std::string> spelled_;  // folded -> the folder's own spelling
  std::map<std::string, std::string> planned_bytes_;
};

std::string Action(const PlannedMap& p, const ArchiveMap& map) {
  std::string line;
  switch (p.action) {
    case AddAction::kAdd:
      line = "will be added as " + p.target;
      break;
    case AddAction::kAddUnderOtherName:
      line =
          "will be added as " + p.target + " (" + p.why_other_name + "; that file stays as it is)";
      break;
    case AddAction::kAlreadyThere:
      return "already there as " + p.target + "; nothing is written";
    case AddAction::kNotAdded:
      return p.why_other_name.empty() ? "not added (the game would not load it)"
                                      : "not added (" + p.why_other_name + ")";
  }
  if (!p.notes_target.empty()) line += ", its notes " + map.notes_name + " as " + p.notes_target;
  return line;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  if (names.size() > kNamesShown)
    out += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return out;
}

}  // namespace

bool AddPlan::WritesSomething() const {
  for (const PlannedMap& p : maps)
    if (p.action == AddAction::kAdd || p.action == AddAction::kAddUnderOtherName) return true;
  return false;
}

AddPlan PlanAddMaps(const std::string& maps_dir, std::vector<MapSource> sources) {
  AddPlan plan;
  plan.maps_dir = maps_dir;
  plan.sources = std::move(sources);
  Planner planner(maps_dir);
  for (std::size_t s = 0; s < plan.sources.size(); ++s)
    for (std::size_t m = 0; m < plan.sources[s].maps.size(); ++m) planner.Plan(&plan, s, m);
  return plan;
}

std::vector<std::string> SummaryLines(const AddPlan& plan) {
  std::vector<std::string> lines;
  for (std::size_t s = 0; s < plan.sources.size(); ++s) {
    const MapSource& source = plan.sources[s];
    lines.push_back(source.path + ":");
    if (source.refused) {
      lines.push_back("  refused: " + source.refusal + " Nothing is taken from it.");
      continue;
    }
    if (source.maps.empty()) lines.push_back("  no map in it; nothing is taken from it");
    for (const PlannedMap& p : plan.maps) {
      if (p.source != s) continue;
      const ArchiveMap& map = source.maps[p.map];
      std::string line = "  " + map.name + ": " + VerdictWords(map.verdict);
      if (map.verdict == MapVerdict::kDamaged)
        line += ": " + map.reason;
      else
        line += " · " + FactsLine(map.facts);
      lines.push_back(line);
      lines.push_back("    -> " + Action(p, map));
    }
    if (!source.left_out.empty())
      lines.push_back("  not taken (only maps and their notes are): " + NameList(source.left_out));
    if (!source.encrypted.empty())
      lines.push_back("  encrypted, skipped: " + NameList(source.encrypted));
  }
  return lines;
}

AddOutcome WriteAddPlan(const AddPlan& plan) {
  AddOutcome outcome;
  int error = 0;
  const OwnFolder folder = OwnFolder::OpenExisting(plan.maps_dir, &error);
  // What the folder holds now, without regard to case: a name that turned up since the plan
  // was made is not written beside its twin.
  std::set<std::string> now;
  DirectoryListing listing;
  if (ListDirectory(plan.maps_dir, kMaxFolderEntries, &listing))
    for (const DirectoryEntry& e : listing.entries) now.insert(FoldAsciiCase(e.name));
  const auto place = [&](const std::string& name, const std::string& bytes) -> std::string {
    if (!folder.IsOpen()) return IOErrorText(IOCodeFromErrno(error));
    if (now.count(FoldAsciiCase(name))) return name + " appeared in the maps folder meanwhile";
    int e = 0;
    // The archive stays where it is: a crash can only lose the copy, so no sync holds up the
    // adding of many maps.
    switch (folder.PlaceNewFile(name, bytes, 0644, &e, false)) {
      case OwnFolder::PlaceStep::kPlaced:
        now.insert(FoldAsciiCase(name));
        outcome.added.push_back(name);
        return std::string();
      case OwnFolder::PlaceStep::kNameTaken:
        return name + " appeared in the maps folder meanwhile";
      case OwnFolder::PlaceStep::kCannotCreate:
      case OwnFolder::PlaceStep::kCannotWrite:
      case OwnFolder::PlaceStep::kCannotName:
        break;
    }
    return e ? IOErrorText(IOCodeFromErrno(e)) : std::string("no scratch name was free");
  };
  for (const PlannedMap& p : plan.maps) {
    const ArchiveMap& map = plan.sources[p.source].maps[p.map];
    if (p.action == AddAction::kAlreadyThere) ++outcome.maps_already_there;
    if (p.action != AddAction::kAdd && p.action != AddAction::kAddUnderOtherName) continue;
    const std::string failed = place(p.target, map.bytes);
    if (!failed.empty()) {
      outcome.failures.push_back(map.name + ": not added: " + failed);
      continue;
    }
    ++outcome.maps_added;
    if (p.notes_target.empty()) continue;
    const std::string notes_failed = place(p.notes_target, map.notes_bytes);
    if (!notes_failed.empty())
      outcome.failures.push_back(map.notes_name + ": notes not added: " + notes_failed);
  }
  return outcome;
}

int AddMapsCommand(const std::vector<std::string>& files, const std::string& settings_path,
                   std::ostream& out, std::ostream& err) {
  std::size_t first = 0;
  if (first < files.size() && files[first] == "--") ++first;
  if (first >= files.size()) {
    err << "usage: fnrx32 --add-maps FILE...\n";
    return 2;
  }
  LauncherState state;
  if (!ReadSettingsForCommand(state, settings_path, err)) return 1;
  if (StatusOf(state.MapsDir).kind != PathStatus::Kind::kDirectory) {
    err << "fnrx32: the maps folder " << state.MapsDir << " is not a folder\n";
    return 1;
  }
  std::vector<MapSource> sources;
  for (std::size_t i = first; i < files.size(); ++i) sources.push_back(ReadMapSource(files[i]));
  const AddPlan plan = PlanAddMaps(state.MapsDir, std::move(sources));
  for (const std::string& line : SummaryLines(plan)) out << line << "\n";
  const AddOutcome outcome = WriteAddPlan(plan);
  for (const std::string& line : outcome.failures) out << line << "\n";
  out << "Added " << outcome.maps_added << (outcome.maps_added == 1 ? " map" : " maps") << " to "
      << state.MapsDir;
  if (outcome.maps_already_there) out << "; " << outcome.maps_already_there << " already there";
  out << ".\n";
  out.flush();
  return outcome.maps_added + outcome.maps_already_there > 0 ? 0 : 1;
}

}  // namespace fnrx
