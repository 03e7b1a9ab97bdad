// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/SessionRecovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "os/FileReplace.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

const std::string kNotEnded = "The launcher did not end properly last time: ";
// Names tried for keeping an edit before giving up.
constexpr int kRecoveredNames = 1000;

// The entry at path is still st's file (device and inode).
bool StillSame(const std::string& path, const struct stat& st) {
  struct stat now;
  return ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// A file the launcher made and this user alone holds: a regular file of this user with one
// link, the recorded device and inode.
bool OwnFile(const struct stat& st, uint64_t dev, uint64_t ino) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
         static_cast<uint64_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino;
}

// The home map is still the file recorded when it was copied.
bool HomeUnchanged(const std::string& home, const FileIdentity& was) {
  FileIdentity now;
  return !was.sha256.empty() && IdentifyFile(home, true, now) && now == was;
}

// The editor's copy under a name no file has: created exclusively, removed again when the copy
// fails. Raises EEXIST when the name is taken.
void CopyToNewName(int from, const struct stat& st, const std::string& path) {
  const mode_t mode = ((st.st_mode & 0777) & ~static_cast<mode_t>(S_IWOTH)) | S_IWUSR;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) RaiseErrno(errno);
  std::vector<char> buf(65536);
  off_t offset = 0;
  int err = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : ENOSPC;
        break;
      }
      done += w;
    }
    if (err != 0) break;
    offset += n;
  }
  if (err == 0) ::fchmod(fd, mode);
  if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    RaiseErrno(err);
  }
}

std::string SettleMapOut(const MapOutEntry& e) {
  const std::string left_alone = kNotEnded + e.working + " is not the copy of " + e.home +
                                 " it made for editing, so it was left as it is.";
  struct stat st;
  if (::lstat(e.working.c_str(), &st) != 0) {
    // Gone: moved back before the end, or removed by the player. Nothing is left out.
    return errno == ENOENT ? std::string() : left_alone;
  }
  if (!OwnFile(st, e.copy.dev, e.copy.ino)) return left_alone;
  const int fd =
      ::open(e.working.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return left_alone;
  struct stat opened;
  FileIdentity now;
  if (::fstat(fd, &opened) != 0 || !OwnFile(opened, e.copy.dev, e.copy.ino) ||
      !IdentifyOpenFile(fd, true, now) || e.copy.sha256.empty()) {
    ::close(fd);
    return left_alone;
  }
  const bool edited = now.size != e.copy.size || now.sha256 != e.copy.sha256;
  std::string said;
  if (!edited) {
    const bool home_unchanged = HomeUnchanged(e.home, e.home_was);
    // Nothing to lose: the copy is the map as it still is.
    if (home_unchanged) {
      if (StillSame(e.working, opened)) ::unlink(e.working.c_str());
    } else {
      said = kNotEnded + "the unedited copy " + e.working + " was left as it is, because " +
             e.home + " is no longer the map it was copied from.";
    }
    ::close(fd);
    return said;
  }

  // A changed copy is an editor's save or a file someone else put under its name (an archive
  // unpacked into the game folder, a copy over it): nothing tells the two apart. Neither may be
  // lost, so the changed copy goes beside the map under a name of its own and the map stays as
  // it was; the player chooses which to keep.
  std::string why;
  for (int n = 1; n <= kRecoveredNames; ++n) {
    const std::string kept = RecoveredName(e.home, n);
    // Free without regard to case: the DOS game and the list see a twin as the same name.
    if (ResolveCase(kept) != kept) continue;
    try {
      CopyToNewName(fd, opened, kept);
    } catch (const EInOutError& err) {
      if (err.Code() == kAlreadyExists) continue;
      why = " (" + std::string(err.what()) + ")";
      break;
    }
    if (StillSame(e.working, opened)) ::unlink(e.working.c_str());
    ::close(fd);
    return kNotEnded + e.working + " had changed since it was copied from " + e.home +
           " for editing (an edit, or a file put there since); it has been kept as " + kept +
           ", and " + ExtractFileName(e.home) + " stays as it was.";
  }
  ::close(fd);
  return kNotEnded + e.working + " had changed since it was copied from " + e.home +
         " for editing; it could not be kept beside it" + why + ", so it stays where it is.";
}

std::string SettleHidden(const HiddenFileEntry& e) {
  struct stat st;
  if (::lstat(e.hidden.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::string();
    return kNotEnded + e.hidden + " is not the file it renamed, so it was left as it is.";
  }
  if (!S_ISREG(st.st_mode) || !e.file.SameFile(st))
    return kNotEnded + e.hidden + " is not the file it renamed, so it was left as it is.";
  try {
    RenameFile(e.hidden, e.back);
  } catch (const std::exception& err) {
    return kNotEnded + e.hidden + " could not get its name " + ExtractFileName(e.back) +
           " back: " + err.what();
  }
  return std::string();
}

void RemoveScratch(const ScratchEntry& e) {
  struct stat st;
  if (::lstat(e.path.c_str(), &st) == 0 && OwnFile(st, e.dev, e.ino)) ::unlink(e.path.c_str());
}

}  // namespace

std::string RecoveredName(const std::string& path, int n) {
  const std::string dir = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // Only letters, digits, '_' and '-': a name any DOS program opens, a shell needs no quotes
  // for, and no DOS device has (the '~' never occurs in one).
  const auto plain = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  };
  const std::string number = "~" + std::to_string(n);
  std::string short_stem;
  for (const char c : stem)
    if (plain(c) && short_stem.size() + number.size() < 8) short_stem += c;
  if (short_stem.empty()) short_stem = "MAP";
  const bool plain_ext =
      !ext.empty() && ext.size() <= 3 && std::all_of(ext.begin(), ext.end(), plain);
  return dir + short_stem + number + "." + (plain_ext ? ext : std::string("MAP"));
}

std::vector<std::string> SettleLeftSession(LeftSession& session) {
  std::vector<std::string> said;
  if (!session.Readable()) {
    said.push_back(
        kNotEnded +
        std::string("its record of what it left out cannot be read, so nothing was changed."));
  } else {
    const SessionRecordContent& c = session.Content();
    for (const ScratchEntry& s : c.scratch) RemoveScratch(s);
    if (c.hidden) {
      const std::string msg = SettleHidden(*c.hidden);
      if (!msg.empty()) said.push_back(msg);
    }
    if (c.map_out) {
      const std::string msg = SettleMapOut(*c.map_out);
      if (!msg.empty()) said.push_back(msg);
    }
  }
  session.Forget();
  return said;
}

std::vector<std::string> RecoverLeftSessions(const std::string& folder, const std::string& own) {
  std::vector<std::string> said;
  for (LeftSession& session : TakeLeftSessions(folder, own)) {
    std::vector<std::string> more = SettleLeftSession(session);
    said.insert(said.end(), more.begin(), more.end());
  }
  return said;
}

}  // namespace fnrx
