// SPDX-License-Identifier: GPL-3.0-or-later
// The map list's model: one directory's files that match a mask, as the list box shows them.
// The window only displays it; the launcher's logic reads and changes it here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/CurrentFolder.h"
#include "launcher/FolderListing.h"
#include "os/FileInfo.h"
#include "os/FolderIndex.h"

namespace fnrx {

class FileListBox {
 public:
  // The list is created on its first use: it then reads initial_dir (the directory that was
  // current when its window was built) with the mask "*.map".
  explicit FileListBox(std::string initial_dir, std::string initial_mask = "*.map");

  // Runs after every reading of the directory and after a user's selection of another entry.
  std::function<void()> OnChange;
  // Runs whenever the entries or the selection changed, so that a view can redraw.
  std::function<void()> OnRedraw;

  // Creates the list (reads its directory) unless it was created already.
  void EnsureCreated();
  bool Created() const { return created_; }

  // The directory, kept without a trailing separator (except the root).
  const std::string& Directory();
  // Makes path the current folder and reads it anew when it differs without regard to case, or when
  // the last reading failed. An empty path changes nothing; a missing directory raises the I/O
  // error and leaves the list as it was.
  void SetDirectory(const std::string& path);
  const std::string& Mask() const { return mask_; }
  // Reads the directory anew when mask differs (with regard to case).
  void SetMask(const std::string& mask);

  // The listed names, sorted without regard to case.
  const std::vector<std::string>& Items();
  int Count() { return static_cast<int>(Items().size()); }
  // The selected index, -1 for none.
  int ItemIndex() const { return item_index_; }
  // The program selects an entry: the change handler does not run.
  void SetItemIndex(int index);
  // The user selects an entry: the change handler runs unless it is the entry that was
  // selected when it last ran.
  void UserSelect(int index);
  // The directory, a separator (none when the directory ends with one) and the selected name;
  // empty with no entry selected.
  std::string FileName();
  // As FindFile (FileInfo.h), answered from the names the list read while its directory has not
  // changed since (a bare or relative name is taken in the current folder, which a reading
  // makes the list's): looking up a selected map's notes reads no folder again. A relative
  // name is answered relative to the current folder.
  FoundFile Find(const std::string& path);
  // The folder bare names are taken in: each reading makes it the list's directory; Launch,
  // Setup and shut-down make it the game directory.
  CurrentFolder& Current() { return current_; }
  // A listing of the folder this list will first be pointed at, begun ahead of it: its
  // reading takes that listing instead of listing the folder again, when the folder has not
  // changed since.
  void ListAhead(std::unique_ptr<ListingAhead> ahead) { ahead_ = std::move(ahead); }
  // Counts the readings of the directory, so that a view redraws its entries only after one.
  unsigned Generation() const { return generation_; }

 private:
  // Reads the directory anew; keep_names: the names listed last still stand. A reading that
  // fails (changing into the directory or listing it) leaves the list empty, no entry
  // selected, with the directory it was given; the error is raised and the change handler
  // does not run.
  void Read(bool keep_names = false);
  // The names in the current directory that the mask matches, sorted.
  std::vector<std::string> ListDirectory();
  // FindFile of path taken in the current folder.
  FoundFile FindInCurrentFolder(const std::string& path);
  void RunChange();

  CurrentFolder current_;
  std::string directory_;
  std::string mask_;
  std::vector<std::string> items_;
  // The directory's names, shared by the listing and Find; read again only when it changed.
  FolderIndex index_;
  std::unique_ptr<ListingAhead> ahead_;
  int item_index_ = -1;
  int index_at_last_change_ = -1;
  bool created_ = false;
  bool read_failed_ = false;
  unsigned generation_ = 0;
};

}  // namespace fnrx
