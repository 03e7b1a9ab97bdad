// SPDX-License-Identifier: GPL-3.0-or-later
// Adding downloaded maps to the maps folder: the files a player drops on the window, chooses
// with "Add Maps..." or names after `fnrx32 --add-maps` are read and checked first (MapArchive),
// then a plan says what happens to each map, and only an accepted plan is written.
//
// Nothing the player has is ever overwritten. A map whose name is free keeps its name. A map
// of the same name with the same bytes is already there. A map whose name is taken by other
// bytes (or whose notes' name is taken) is added under a free name of its own that the DOS game
// can be given too (at most eight letters, digits or "_", then ".MAP"). Each file is written under
// a scratch name in the maps folder and then linked to its name without replacing anything.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "maps/MapArchive.h"

namespace fnrx {

enum class AddAction {
  kAdd,                // added under its own name
  kAddUnderOtherName,  // added under a free name; the name it came with is taken
  kAlreadyThere,       // the maps folder holds these very bytes under this name
  kNotAdded,           // damaged: never given to the game
};

struct PlannedMap {
  std::size_t source = 0;  // index into AddPlan::sources
  std::size_t map = 0;     // index into that source's maps
  AddAction action = AddAction::kNotAdded;
  std::string target;          // the map's name in the maps folder (not for kNotAdded)
  std::string notes_target;    // the notes' name written beside it; "" for none
  std::string why_other_name;  // for kAddUnderOtherName
};

struct AddPlan {
  std::string maps_dir;
  std::vector<MapSource> sources;
  std::vector<PlannedMap> maps;
  // True when the plan writes at least one file.
  bool WritesSomething() const;
};

// Plans the adding of the read sources into maps_dir, looking at what the folder holds now.
// Nothing is written.
AddPlan PlanAddMaps(const std::string& maps_dir, std::vector<MapSource> sources);

// The summary: for each source its name, then a line for each map (its verdict and facts) and
// what will happen to it, what is not taken, and what is encrypted; a refused source with why.
std::vector<std::string> SummaryLines(const AddPlan& plan);

struct AddOutcome {
  std::vector<std::string> added;     // the names written (maps and notes)
  std::vector<std::string> failures;  // one line each, for a map that could not be written
  int maps_added = 0;
  int maps_already_there = 0;
};

// Writes what the plan says. A map whose name was taken meanwhile, or that cannot be written,
// is reported and left out; the other maps are still written, and nothing is ever replaced.
AddOutcome WriteAddPlan(const AddPlan& plan);

// fnrx32 --add-maps FILE...: reads the maps folder from the settings file, prints the summary
// and what was done to out. Returns 0 when some map was added or was already there, 1 when
// nothing could be added, 2 for no file named.
int AddMapsCommand(const std::vector<std::string>& files, const std::string& settings_path,
                   std::ostream& out, std::ostream& err);

}  // namespace fnrx
