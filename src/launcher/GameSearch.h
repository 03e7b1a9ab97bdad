// SPDX-License-Identifier: GPL-3.0-or-later
// Finding an installed Duke Nukem 3D for a player who has no settings yet: the folders where
// players usually keep DOS games are searched, a couple of levels deep and within fixed
// bounds, for a folder that holds DUKE3D.EXE. Also the home-folder shorthand "~" of typed paths.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace fnrx {

struct GameSearchLimits {
  int depth = 2;                     // levels below each place that are looked into
  std::size_t per_directory = 4096;  // entries read from one directory at most
  std::size_t total = 40000;         // entries read in the whole search at most
  std::size_t results = 8;           // folders found at most
  std::size_t folders = 4096;        // folders looked into (or tried) in the whole search
  double seconds = 5.0;              // the whole search ends after this long, found or not
};

// What a search of places reads at most of the DOSBox configurations.
constexpr std::size_t kMaxGamePlaces = 64;         // places searched, all kinds together
constexpr std::size_t kMaxDosBoxConfLines = 4096;  // lines read of one configuration

// The places searched, in order: the program's folder, ~/.dosbox, ~/dos, ~/games, every
// folder of "~/GOG Games" whose name holds "duke" (any case), and the folders that the
// [autoexec] "mount" lines of ~/.dosbox/dosbox-*.conf give a drive. home and program_dir may
// be empty (then their places are left out); the result has no duplicates and at most
// kMaxGamePlaces places. A stop (may be nullptr) that becomes true ends the gathering early.
std::vector<std::string> UsualGamePlaces(const std::string& home, const std::string& program_dir,
                                         const std::atomic<bool>* stop = nullptr);

// The folders that "mount DRIVE PATH" lines of the [autoexec] section of a DOSBox
// configuration mount ("~" at the start of PATH stands for home; quoted paths may hold blanks),
// from its first max_lines lines, at most max_folders of them.
std::vector<std::string> DosBoxMountedFolders(const std::string& conf_text, const std::string& home,
                                              std::size_t max_lines = kMaxDosBoxConfLines,
                                              std::size_t max_folders = kMaxGamePlaces);

// The folders (each with a trailing separator) that hold a file DUKE3D.EXE, in any case,
// found in the places and up to limits.depth levels below them, in the order of the places.
// Hidden folders are not entered below a place, nothing but directories is opened, and a
// folder reached twice (through a link) is searched once. The search ends, with what it found
// so far, at any of limits' bounds, or as soon as stop (may be nullptr) becomes true: it can
// run on a thread of its own that another one cancels.
std::vector<std::string> FindGameFolders(const std::vector<std::string>& places,
                                         const GameSearchLimits& limits = GameSearchLimits(),
                                         const std::atomic<bool>* stop = nullptr);

// text with a leading "~" (alone or before a separator) replaced by home; anything else, and
// everything when home is empty, unchanged.
std::string ExpandHome(const std::string& text, const std::string& home);

}  // namespace fnrx
