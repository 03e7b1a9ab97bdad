// SPDX-License-Identifier: GPL-3.0-or-later
// Taking in a file from elsewhere (a map a host sent) beside the player's own files, without
// ever touching one of them. The launcher keeps such files in folders of its own inside the
// player's folder, opened once and then used by descriptor, so that a link put in place of a
// folder afterwards is never followed. A new file is written under a hidden scratch name,
// synced, and only then linked to its name, which never replaces anything: a name already
// taken is reported, and the scratch file is gone whatever happens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "os/Task.h"
#include "os/UniqueFd.h"

namespace fnrx {

// What a path names (a link followed unless said otherwise).
enum class EntryKind { kNone, kRegularFile, kOther };

// The kind of the entry at path, following a link (a dangling link is kNone); for a regular
// file its size goes to *size when given.
EntryKind KindOfPath(const std::string& path, std::uint64_t* size = nullptr);

class OwnFolder {
 public:
  OwnFolder() = default;
  OwnFolder(OwnFolder&& other) noexcept = default;
  OwnFolder& operator=(OwnFolder&& other) noexcept = default;
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;

  bool IsOpen() const { return fd_.IsOpen(); }

  // Opens the existing folder at path (a link to a folder is followed: the player's own maps
  // folder may be one). A closed folder, with *error (errno) set, when it cannot be opened.
  static OwnFolder OpenExisting(const std::string& path, int* error);

  enum class SubfolderStep { kOpen, kCannotMake, kNotAFolder, kNotOwned, kOthersMayWrite };
  // Opens the folder name inside this one into *out, making it (mode 0700) when missing. A
  // link, or anything but a folder, under that name is refused (kNotAFolder); so is a folder
  // of another user (kNotOwned) or one its group or others may write (kOthersMayWrite): they
  // could swap a file in it under its name. *error is the errno of a failed step.
  SubfolderStep Subfolder(const std::string& name, OwnFolder* out, int* error) const;

  // The kind of the entry name in this folder, a link not followed (a link is kOther).
  EntryKind KindOf(const std::string& name) const;

  enum class PlaceStep { kPlaced, kCannotCreate, kCannotWrite, kNameTaken, kCannotName };
  // Writes bytes into a new file of this folder under a hidden scratch name (".recv.fnrx-" and
  // six letters or digits), gives it the permission bits mode, syncs it, then links it to name
  // without replacing anything (kNameTaken when name exists) and syncs the folder. The scratch
  // file is removed in every case. *error is the errno of a failed step (0 when a scratch name
  // could not be found). sync false leaves out both syncs: for a copy whose source stays (a
  // map added from an archive), which a crash can only lose, never mix with another file.
  // cancel, once set by the time the file is written, keeps the name from being given
  // (kCannotWrite with ECANCELED; the scratch file is removed as always).
  PlaceStep PlaceNewFile(const std::string& name, const std::string& bytes, mode_t mode, int* error,
                         bool sync = true, const CancelToken* cancel = nullptr) const;

 private:
  explicit OwnFolder(int fd) : fd_(fd) {}
  void Close() { fd_.Reset(); }
  UniqueFd fd_;
};

}  // namespace fnrx
