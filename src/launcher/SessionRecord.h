// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's record of what it has made and not yet put back, so that the start after a
// session that did not end (a kill, a crash, a power cut) can put right exactly that and
// nothing else.
//
// Where     The user's own state folder, $XDG_STATE_HOME/fnrx32/ (else ~/.local/state/fnrx32/),
//           made with mode 0700. It is used only when it is a directory (not a link) owned by
//           this user that neither group nor others may write; otherwise no record is kept at
//           all: every command still works, and a session that does not end leaves nothing
//           the next start acts on. Never in the game or maps folder nor beside the program,
//           which hold files from strangers' archives.
// Sessions  Each running launcher keeps a record of its own, "session-XXXXXX.rec", beside a
//           lock file "session-XXXXXX.lock" that it holds locked (flock) while it runs. The
//           lock goes with the process, however it ends: a record whose lock can be taken was
//           left by a launcher that no longer runs, and only such a record is acted on. So two
//           launchers open at once never touch each other's files.
// What      The map out for editing: the working copy's path in the game folder and the map's
//           home path in the maps folder, the copy's device, inode, size and SHA-256 as Build
//           made it, and the same of the home map at that moment. The multiplayer driver Setup
//           hid: its hidden path, the name it goes back to, its device and inode. Every scratch
//           file the replace primitive makes: its path, device and inode, from its creation
//           until it takes its name or is removed.
// Format    Bytes, never lines: a magic and a version, then entries whose names are
//           length-prefixed, so any byte a file name may hold (CR, LF, 0x1A, 0xFF) survives,
//           and an end mark. A record that does not decode whole is not acted on (and the
//           player is told so once).
// Writing   Every change replaces the whole record through the replace primitive (a scratch
//           file renamed over it, synced), so a failure at any step leaves the old record
//           whole. A record that cannot be written costs no command.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/FileReplace.h"

namespace fnrx {

// Which file: device, inode, size and (where taken) the SHA-256 of its content.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  std::string sha256;  // 32 bytes, or empty when not taken

  bool SameFile(const struct stat& st) const {
    return dev == static_cast<uint64_t>(st.st_dev) && ino == static_cast<uint64_t>(st.st_ino);
  }
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && sha256 == o.sha256;
  }
};

struct MapOutEntry {
  std::string working;    // the working copy in the game folder
  std::string home;       // the map's own path in the maps folder
  FileIdentity copy;      // the working copy as Build made it
  FileIdentity home_was;  // the home map when it was copied
};

struct HiddenFileEntry {
  std::string hidden;  // the path it has while hidden (COMMIT.EX_)
  std::string back;    // the path it gets back (COMMIT.EXE)
  FileIdentity file;   // device and inode
};

struct ScratchEntry {
  std::string path;
  uint64_t dev = 0;
  uint64_t ino = 0;
};

struct SessionRecordContent {
  std::optional<MapOutEntry> map_out;
  std::optional<HiddenFileEntry> hidden;
  std::vector<ScratchEntry> scratch;

  bool Empty() const { return !map_out && !hidden && scratch.empty(); }
};

std::string EncodeSessionRecord(const SessionRecordContent& content);
// False for anything but a whole record of this version.
bool DecodeSessionRecord(const std::string& bytes, SessionRecordContent& out);

// The identity of the regular file open as fd (the hash when with_hash). False on a failed
// read.
bool IdentifyOpenFile(int fd, bool with_hash, FileIdentity& out);
// The identity of path's own directory entry, never followed: false (errno set) unless it is
// a regular file that could be read.
bool IdentifyFile(const std::string& path, bool with_hash, FileIdentity& out);

// The launcher's state folder with a trailing separator, made when missing; "" when there is
// none that passes the checks above (then no record is kept).
std::string LauncherStateFolder();

// This session's record. It is also the scratch journal: set it with SetScratchJournal and
// every scratch file is recorded while it exists.
class SessionRecord : public ScratchJournal {
 public:
  SessionRecord() = default;
  ~SessionRecord() override;
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  // Starts this session's record in folder (see LauncherStateFolder): creates and locks its
  // lock file. False when no record can be kept there; the session then records nothing.
  bool Open(const std::string& folder);
  bool IsOpen() const { return lock_fd_ >= 0; }
  // "session-XXXXXX", the stem of this session's files; "" when not open.
  const std::string& Name() const { return name_; }

  void SetMapOut(const MapOutEntry& entry);
  void ClearMapOut();
  void SetHidden(const HiddenFileEntry& entry);
  void ClearHidden();
  void ScratchMade(const std::string& path, const struct stat& st) override;
  void ScratchGone(const std::string& path) override;

  SessionRecordContent Content() const;

  // Ends the session: with nothing outstanding its record and lock file go; else they stay for
  // the next start. The lock is released either way.
  void Close();

 private:
  // Writes the record whole (under mutex_); a failure leaves the old one.
  void SaveLocked();
  // Puts entry (or nothing) into slot and writes the record; clearing an empty slot writes
  // nothing.
  template <typename Entry>
  void Store(std::optional<Entry> SessionRecordContent::*slot, std::optional<Entry> entry);

  mutable std::mutex mutex_;
  std::string folder_;
  std::string name_;
  int lock_fd_ = -1;
  SessionRecordContent content_;
};

// The record a launcher that no longer runs left: its content and its lock, held until
// Forget() or destruction, so no other launcher acts on it at the same time.
class LeftSession {
 public:
  LeftSession(std::string folder, std::string name, int lock_fd);
  ~LeftSession();
  LeftSession(LeftSession&& other) noexcept;
  LeftSession& operator=(LeftSession&&) = delete;
  LeftSession(const LeftSession&) = delete;

  const std::string& Name() const { return name_; }
  // False when the record is missing or does not decode (then content is empty).
  bool Readable() const { return readable_; }
  const SessionRecordContent& Content() const { return content_; }
  // Removes the record, its scratch files in the state folder and the lock file.
  void Forget();

 private:
  friend std::vector<LeftSession> TakeLeftSessions(const std::string&, const std::string&);
  std::string folder_;
  std::string name_;
  int lock_fd_ = -1;
  bool readable_ = false;
  SessionRecordContent content_;
};

// The sessions in folder whose launcher no longer runs (their lock could be taken), except
// own (this session's name). Each comes with its lock held.
std::vector<LeftSession> TakeLeftSessions(const std::string& folder, const std::string& own);

}  // namespace fnrx
