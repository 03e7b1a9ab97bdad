// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/FileListBox.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

// path without trailing separators, except the root itself.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == kPathSep) path.pop_back();
  return path;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!EqualIgnoringCase(a, b)) return false;
  // Spelled alike but for case: on a file system that tells case apart these may be two
  // directories, and the list must not keep showing the other one.
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

FileListBox::FileListBox(std::string initial_dir, std::string initial_mask)
    : directory_(WithoutTrailingSeparator(std::move(initial_dir))), mask_(std::move(initial_mask)) {
  if (!directory_.empty()) return;
  // The directory current now. One that was deleted has no path any more: the list then has
  // none either, and its first reading fails (as changing into an empty path does), leaving it
  // empty, instead of the program ending here.
  directory_ = current_.Path();
}

void FileListBox::EnsureCreated() {
  if (created_) return;
  // Counts as created even when the first reading fails, as a window would.
  created_ = true;
  Read();
}

const std::string& FileListBox::Directory() {
  EnsureCreated();
  return directory_;
}

void FileListBox::SetDirectory(const std::string& path) {
  EnsureCreated();
  if (path.empty()) return;
  // Making the directory current is what checks it: a missing one raises here, before the list
  // has changed.
  current_.Enter(path);
  std::string now = current_.Path();
  // After a failed reading the same directory is read again: the list is empty only because
  // that reading failed.
  if (SameDirectory(now, directory_) && !read_failed_) return;
  directory_ = now;
  Read();
}

void FileListBox::SetMask(const std::string& mask) {
  EnsureCreated();
  if (mask == mask_) return;
  // Masks match without regard to case, so a mask that differs only in case lists the same
  // names: the list is read anew (the directory made current, no entry selected, the change
  // handler run) without listing the directory a second time.
  const bool same_names = EqualIgnoringCase(mask, mask_) && !read_failed_;
  mask_ = mask;
  Read(same_names);
}

const std::vector<std::string>& FileListBox::Items() {
  EnsureCreated();
  return items_;
}

void FileListBox::SetItemIndex(int index) {
  EnsureCreated();
  item_index_ = (index >= 0 && index < static_cast<int>(items_.size())) ? index : -1;
  if (OnRedraw) OnRedraw();
}

void FileListBox::UserSelect(int index) {
  SetItemIndex(index);
  if (item_index_ != index_at_last_change_) RunChange();
}

std::string FileListBox::FileName() {
  EnsureCreated();
  if (item_index_ < 0) return std::string();
  const std::string& name = items_[static_cast<std::size_t>(item_index_)];
  if (!directory_.empty() && directory_.back() == kPathSep) return directory_ + name;
  return directory_ + kPathSep + name;
}

void FileListBox::Read(bool keep_names) {
  // A reading is all or nothing: the names of one directory, or, when it fails, no names at
  // all with the directory it was given, so that the selected path never joins a directory
  // with a name listed from another one.
  std::vector<std::string> names;
  try {
    current_.Enter(directory_);
    if (keep_names)
      names = std::move(items_);
    else
      names = ListDirectory();
  } catch (...) {
    items_.clear();
    item_index_ = -1;
    read_failed_ = true;
    ++generation_;
    if (OnRedraw) OnRedraw();
    throw;
  }
  read_failed_ = false;
  if (!keep_names) ++generation_;
  items_ = std::move(names);
  item_index_ = -1;
  if (OnRedraw) OnRedraw();
  RunChange();
}

std::vector<std::string> FileListBox::ListDirectory() {
  // The list's directory is current now; the index holds it by its whole path.
  const std::string dir =
      !directory_.empty() && directory_[0] == kPathSep ? directory_ : current_.Path();
  // A listing made ahead is taken once, when it is of this folder and still the folder's.
  if (ahead_ && ahead_->Folder() == dir) {
    const std::unique_ptr<ListingAhead> ahead = std::move(ahead_);
    if (std::optional<std::vector<std::string>> names = ahead->Take(dir, mask_, index_))
      return std::move(*names);
  }
  return ListFolder(index_, dir, mask_);
}

FoundFile FileListBox::Find(const std::string& path) {
  if (path.empty() || read_failed_ || directory_.empty() || directory_[0] != kPathSep)
    return FindInCurrentFolder(path);
  if (path.find(kPathSep) == std::string::npos) {
    // A bare name: in the list's directory only while that is the current one.
    if (current_.Path() != directory_) return FindInCurrentFolder(path);
    FoundFile found = index_.Find(IncludeTrailingSeparator(directory_) + path);
    found.path = ExtractFileName(found.path);
    return found;
  }
  if (WithoutTrailingSeparator(ExtractFilePath(path)) != directory_)
    return FindInCurrentFolder(path);
  return index_.Find(path);
}

FoundFile FileListBox::FindInCurrentFolder(const std::string& path) {
  const std::string whole = current_.Resolve(path);
  FoundFile found = FindFile(whole);
  // A relative name is answered relative, as it was asked.
  if (whole != path && found.path.size() > whole.size() - path.size())
    found.path.erase(0, whole.size() - path.size());
  return found;
}

void FileListBox::RunChange() {
  index_at_last_change_ = item_index_;
  if (OnChange) OnChange();
}

}  // namespace fnrx
