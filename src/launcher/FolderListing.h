// SPDX-License-Identifier: GPL-3.0-or-later
// One folder's files that a mask matches, in the map list's order; and the same listing made
// ahead, on a thread of its own, while the program is still starting: the window's toolkit
// starts on one processor while the maps folder is read on another.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/FolderIndex.h"
#include "os/Task.h"

namespace fnrx {

// The map list's mask from start-up on (its designed mask is "*.map").
constexpr const char* kMapMask = "*.MAP";

// True when name matches mask ('*' and '?'), without regard to ASCII case.
bool MatchesMask(std::string_view name, std::string_view mask);

// The files of the folder dir (a whole path) whose names mask matches, read through index (the
// folder is read only when the names it holds are not the folder's any more). Hidden entries
// (a leading dot) are left out; files count also through a link, folders and special files do
// not. Sorted without regard to ASCII case, names equal that way by their bytes. Raises the
// I/O error of a folder that cannot be read; a cancelled listing ends early with what it has.
std::vector<std::string> ListFolder(FolderIndex& index, const std::string& dir,
                                    std::string_view mask, const CancelToken* cancel = nullptr);

// A folder's listing begun at once on a thread of its own, and taken where the listing is
// needed. Going away unused cancels it and waits for it.
class ListingAhead {
 public:
  ListingAhead(std::string dir, std::string mask);

  // The folder being listed.
  const std::string& Folder() const { return dir_; }
  // True once the listing has ended (Take then does not wait).
  bool Ready() const { return task_.Done(); }

  // The listing of dir with mask (a mask that differs only in case lists the same), when this
  // is the one begun and the folder has not changed since it was read; the index it was read
  // through then moves into index. Waits for the listing to end. Nothing when it is another
  // folder's, the folder changed, or its reading failed: the caller then lists it itself.
  std::optional<std::vector<std::string>> Take(const std::string& dir, const std::string& mask,
                                               FolderIndex& index);

 private:
  struct Listing {
    FolderIndex index;
    std::vector<std::string> names;
  };
  const std::string dir_;
  const std::string mask_;
  Task<Listing> task_;
};

// The maps folder that the settings file names, listed ahead with the map list's mask; nothing
// when the settings file cannot be found (find_settings_path raises) or read, or names no
// folder that can be entered.
std::unique_ptr<ListingAhead> ListMapsFolderAhead(
    const std::function<std::string()>& find_settings_path);

}  // namespace fnrx
