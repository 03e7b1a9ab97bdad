// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/ReceivedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace fnrx {

namespace {

// Holds folders as open descriptors and looks names up relative to them, so renaming or replacing
// a folder's path later does not redirect the work. OpenExisting gives the outer folder, Subfolder
// steps one level down after checking owner and permission bits, and PlaceNewFile creates files
// there. A new file gets its final name only once its bytes and mode are in place. Outcomes come
// back as a step value, with an errno beside it where a system call failed.
EntryKind KindOfMode(mode_t mode) {
  return S_ISREG(mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

}  // namespace

EntryKind KindOfPath(const std::string& path, std::uint64_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return EntryKind::kNone;
  if (size && S_ISREG(st.st_mode)) *size = static_cast<std::uint64_t>(st.st_size);
  return KindOfMode(st.st_mode);
}

OwnFolder OwnFolder::OpenExisting(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  *error = fd < 0 ? errno : 0;
  return OwnFolder(fd);
}

OwnFolder::SubfolderStep OwnFolder::Subfolder(const std::string& name, OwnFolder* out,
                                              int* error) const {
  *error = 0;
  // EEXIST counts as success here because mkdirat gives it for whatever already has the name,
  // folder or not; the openat below sorts those out.
  if (::mkdirat(fd_.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = errno;
    return SubfolderStep::kCannotMake;
  }
  UniqueFd fd(::openat(fd_.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen()) {
    *error = errno;
    return SubfolderStep::kNotAFolder;
  }
  // Judged on the folder opened, so that what is checked is what is used.
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) {
    *error = errno;
    return SubfolderStep::kNotAFolder;
  }
  if (st.st_uid != ::geteuid()) return SubfolderStep::kNotOwned;
  // One write bit is enough to refuse: 0755 passes, 0775 does not. Neither refusal sets an errno,
  // and *out is assigned only after both checks.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return SubfolderStep::kOthersMayWrite;
  *out = OwnFolder(fd.Release());
  return SubfolderStep::kOpen;
}

EntryKind OwnFolder::KindOf(const std::string& name) const {
  struct stat st;
  if (::fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kNone;
  return KindOfMode(st.st_mode);
}

OwnFolder::PlaceStep OwnFolder::PlaceNewFile(const std::string& name, const std::string& bytes,
                                             mode_t mode, int* error, bool sync,
                                             const CancelToken* cancel) const {
  *error = 0;
  // A scratch name no one else uses: made exclusively, so a file or link of that name that is
  // already there is never opened.
  std::string scratch;
  int fd = -1;
  // A taken name leaves fd at -1 and goes round again with a new seed; a different error ends the
  // search at once, since another name would not help.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    scratch = ".recv.fnrx-";
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&scratch)) ^
                    static_cast<unsigned>(attempt * 7919);
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    seed ^= static_cast<unsigned>(ts.tv_nsec);
    for (int i = 0; i < 6; ++i) {
      scratch += kChars[seed % 36];
      seed = seed / 36 + 0x9e3779b9u * static_cast<unsigned>(i + 1);
    }
    fd = ::openat(fd_.Get(), scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) {
      *error = errno;
      return PlaceStep::kCannotCreate;
    }
  }
  if (fd < 0) return PlaceStep::kCannotCreate;

  PlaceStep step = PlaceStep::kPlaced;
  std::size_t done = 0;
  while (step == PlaceStep::kPlaced && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 must end the loop too, or it would spin without progress; it sets no errno, so
    // ENOSPC stands in.
    if (n <= 0) {
      step = PlaceStep::kCannotWrite;
      *error = n < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // The umask does not apply to fchmod, so the file gets exactly mode. It comes before fsync so
  // that the sync covers the new mode as well.
  if (step == PlaceStep::kPlaced && (::fchmod(fd, mode) != 0 || (sync && ::fsync(fd) != 0))) {
    step = PlaceStep::kCannotWrite;
    *error = errno;
  }
  ::close(fd);
  // The last look before the name is given: a cancelled owner gets nothing placed, and the
  // scratch file goes below like any other.
  if (step == PlaceStep::kPlaced && IsCancelled(cancel)) {
    step = PlaceStep::kCannotWrite;
    *error = ECANCELED;
  }
  // linkat never replaces: a name that exists, whatever it is, stays as it is.
  if (step == PlaceStep::kPlaced &&
      ::linkat(fd_.Get(), scratch.c_str(), fd_.Get(), name.c_str(), 0) != 0) {
    *error = errno;
    step = errno == EEXIST ? PlaceStep::kNameTaken : PlaceStep::kCannotName;
  }
  ::unlinkat(fd_.Get(), scratch.c_str(), 0);
  // Syncing the file does not cover its directory entry, so the folder is synced too, after the
  // unlink so that both name changes are included.
  if (step == PlaceStep::kPlaced && sync) ::fsync(fd_.Get());
  return step;
}

}  // namespace fnrx
