// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/SessionRecovery.h"

#include <fcntl.h>
#include <unistd.h>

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

void CopyContent(int from, FileReplacement& out) {
  std::vector<char> buf(65536);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseErrno(errno);
    if (n == 0) break;
    out.Write(buf.data(), static_cast<std::size_t>(n));
    offset += n;
  }
}

// The editor's copy onto the map's own path, replacing it whole or not at all.
void PutOnto(int from, const struct stat& st, const std::string& home) {
  ReplaceRules rules;
  rules.mode = ((st.st_mode & 0777) & ~static_cast<mode_t>(S_IWOTH)) | S_IWUSR;
  rules.keep_owner = false;
  FileReplacement out(home, rules);
  CopyContent(from, out);
  out.Commit();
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
  const bool home_unchanged = HomeUnchanged(e.home, e.home_was);
  std::string said;
  if (!edited) {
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

  std::string why = e.home + " is no longer the map it was copied from";
  if (home_unchanged) {
    try {
      PutOnto(fd, opened, e.home);
      if (StillSame(e.working, opened)) ::unlink(e.working.c_str());
      ::close(fd);
      return kNotEnded + "the edited map " + e.working + " has been moved back to " + e.home;
    } catch (const std::exception& err) {
      why = e.home + " could not be replaced (" + err.what() + ")";
    }
  }
  for (int n = 1; n <= kRecoveredNames; ++n) {
    const std::string kept = RecoveredName(e.home, n);
    try {
      CopyToNewName(fd, opened, kept);
    } catch (const EInOutError& err) {
      if (err.Code() == kAlreadyExists) continue;
      why += ", and it could not be kept beside it (" + std::string(err.what()) + ")";
      break;
    }
    if (StillSame(e.working, opened)) ::unlink(e.working.c_str());
    ::close(fd);
    return kNotEnded + "the edited map " + e.working + " has been kept as " + kept + ", because " +
           why + ".";
  }
  ::close(fd);
  return kNotEnded + "the edited map " + e.working + " stays where it is, because " + why + ".";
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
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  return dir + stem + "-recovered-" + std::to_string(n) + ext;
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
