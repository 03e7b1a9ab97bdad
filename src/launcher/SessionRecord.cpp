// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/SessionRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "os/Paths.h"
#include "os/Sha256.h"
#include "os/UserDirs.h"

namespace fnrx {

namespace {

constexpr char kMagic[8] = {'F', 'N', 'R', 'X', 'S', 'E', 'S', 'S'};
constexpr uint32_t kVersion = 1;
constexpr uint8_t kMapOutTag = 1;
constexpr uint8_t kHiddenTag = 2;
constexpr uint8_t kScratchTag = 3;
// Ends the entries, so a record cut after a whole entry is still known as cut.
constexpr uint8_t kEndTag = 0;
// Far more than any record holds (a few paths), and a bound on what is read.
constexpr std::size_t kMaxRecordSize = 1 << 20;
constexpr const char* kSessionPrefix = "session-";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kRecordSuffix = ".rec";
constexpr int kOpenAttempts = 16;

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutBytes(std::string& out, const std::string& bytes) {
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  out += bytes;
}

void PutIdentity(std::string& out, const FileIdentity& id) {
  PutU64(out, id.dev);
  PutU64(out, id.ino);
  PutU64(out, id.size);
  PutBytes(out, id.sha256);
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

  uint8_t U8() {
    if (!Need(1)) return 0;
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  uint32_t U32() {
    uint32_t v = 0;
    if (!Need(4)) return 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes_[pos_++])} << (8 * i);
    return v;
  }
  uint64_t U64() {
    uint64_t v = 0;
    if (!Need(8)) return 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<uint8_t>(bytes_[pos_++])} << (8 * i);
    return v;
  }
  std::string Bytes() {
    const uint32_t size = U32();
    if (!Need(size)) return std::string();
    std::string out = bytes_.substr(pos_, size);
    pos_ += size;
    return out;
  }
  // A name: not empty and without NUL, as no file name holds one.
  std::string Name() {
    std::string name = Bytes();
    if (name.empty() || name.find('\0') != std::string::npos) ok_ = false;
    return name;
  }
  FileIdentity Identity() {
    FileIdentity id;
    id.dev = U64();
    id.ino = U64();
    id.size = U64();
    id.sha256 = Bytes();
    if (!id.sha256.empty() && id.sha256.size() != 32) ok_ = false;
    return id;
  }

 private:
  bool Need(std::size_t n) {
    if (!ok_ || bytes_.size() - pos_ < n) ok_ = false;
    return ok_;
  }

  const std::string& bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

bool IsSessionName(const std::string& stem) {
  const std::size_t prefix = std::char_traits<char>::length(kSessionPrefix);
  if (stem.size() != prefix + 6 || stem.compare(0, prefix, kSessionPrefix) != 0) return false;
  return std::all_of(stem.begin() + prefix, stem.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The path still names the file open as fd.
bool StillNames(const std::string& path, int fd) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Reads the record file: false when it is not a regular file of this user within the bound.
// A missing record reads as empty.
bool ReadRecord(const std::string& path, SessionRecordContent& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<uint64_t>(st.st_size) <= kMaxRecordSize;
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    ok = bytes.size() <= kMaxRecordSize;
  }
  ::close(fd);
  return ok && DecodeSessionRecord(bytes, out);
}

}  // namespace

std::string EncodeSessionRecord(const SessionRecordContent& content) {
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kVersion);
  if (content.map_out) {
    out.push_back(static_cast<char>(kMapOutTag));
    PutBytes(out, content.map_out->working);
    PutBytes(out, content.map_out->home);
    PutIdentity(out, content.map_out->copy);
    PutIdentity(out, content.map_out->home_was);
  }
  if (content.hidden) {
    out.push_back(static_cast<char>(kHiddenTag));
    PutBytes(out, content.hidden->hidden);
    PutBytes(out, content.hidden->back);
    PutIdentity(out, content.hidden->file);
  }
  for (const ScratchEntry& s : content.scratch) {
    out.push_back(static_cast<char>(kScratchTag));
    PutBytes(out, s.path);
    PutU64(out, s.dev);
    PutU64(out, s.ino);
  }
  out.push_back(static_cast<char>(kEndTag));
  return out;
}

bool DecodeSessionRecord(const std::string& bytes, SessionRecordContent& out) {
  if (bytes.size() < sizeof kMagic || bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0)
    return false;
  const std::string rest = bytes.substr(sizeof kMagic);
  Reader in(rest);
  if (in.U32() != kVersion) return false;
  SessionRecordContent content;
  for (;;) {
    const uint8_t tag = in.U8();
    if (!in.Ok()) return false;
    if (tag == kEndTag) break;
    if (tag == kMapOutTag && !content.map_out) {
      MapOutEntry e;
      e.working = in.Name();
      e.home = in.Name();
      e.copy = in.Identity();
      e.home_was = in.Identity();
      content.map_out = std::move(e);
    } else if (tag == kHiddenTag && !content.hidden) {
      HiddenFileEntry e;
      e.hidden = in.Name();
      e.back = in.Name();
      e.file = in.Identity();
      content.hidden = std::move(e);
    } else if (tag == kScratchTag) {
      ScratchEntry e;
      e.path = in.Name();
      e.dev = in.U64();
      e.ino = in.U64();
      content.scratch.push_back(std::move(e));
    } else {
      return false;
    }
  }
  if (!in.Ok() || !in.AtEnd()) return false;
  out = std::move(content);
  return true;
}

bool IdentifyOpenFile(int fd, bool with_hash, FileIdentity& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  FileIdentity id;
  id.dev = static_cast<uint64_t>(st.st_dev);
  id.ino = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  if (with_hash && !Sha256OfFile(fd, id.sha256)) return false;
  out = std::move(id);
  return true;
}

bool IdentifyFile(const std::string& path, bool with_hash, FileIdentity& out) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat now;
  bool ok = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino;
  if (!ok) errno = EACCES;
  ok = ok && IdentifyOpenFile(fd, with_hash, out);
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

std::string LauncherStateFolder() {
  const std::string base = UserStateHome();
  if (base.empty()) return std::string();
  const std::string folder = base + "fnrx32";
  try {
    ForceDirectories(folder);
  } catch (const std::exception&) {
    return std::string();
  }
  // Only a folder nobody else can put a record into.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::string();
  return folder + kPathSep;
}

SessionRecord::~SessionRecord() {
  Close();
}

bool SessionRecord::Open(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lock_fd_ >= 0 || folder.empty()) return lock_fd_ >= 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    std::string path = folder + kSessionPrefix + "XXXXXX" + kLockSuffix;
    const int fd = ::mkostemps(
        path.data(), static_cast<int>(std::char_traits<char>::length(kLockSuffix)), O_CLOEXEC);
    if (fd < 0) return false;
    // Another launcher's start-up may take a lock file in the moment before it is locked
    // here, find no record and remove it: then this one is not ours any more.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNames(path, fd)) {
      ::close(fd);
      continue;
    }
    folder_ = folder;
    const std::string name = ExtractFileName(path);
    name_ = name.substr(0, name.size() - std::char_traits<char>::length(kLockSuffix));
    lock_fd_ = fd;
    content_ = SessionRecordContent();
    return true;
  }
  return false;
}

void SessionRecord::SaveLocked() {
  if (lock_fd_ < 0) return;
  const std::string path = folder_ + name_ + kRecordSuffix;
  if (content_.Empty()) {
    ::unlink(path.c_str());
    return;
  }
  try {
    ReplaceRules rules;
    rules.mode = 0600;
    rules.keep_owner = false;
    rules.journal_scratch = false;
    // Never written in place: the record is replaced whole or not at all.
    FileReplacement out(path, rules);
    out.Write(EncodeSessionRecord(content_));
    out.Commit();
  } catch (const std::exception&) {
    // The old record stays; it only costs what the next start can put right.
  }
}

template <typename Entry>
void SessionRecord::Store(std::optional<Entry> SessionRecordContent::*slot,
                          std::optional<Entry> entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!entry && !(content_.*slot)) return;
  content_.*slot = std::move(entry);
  SaveLocked();
}

void SessionRecord::SetMapOut(const MapOutEntry& entry) {
  Store(&SessionRecordContent::map_out, std::optional<MapOutEntry>(entry));
}

void SessionRecord::ClearMapOut() {
  Store(&SessionRecordContent::map_out, std::optional<MapOutEntry>());
}

void SessionRecord::SetHidden(const HiddenFileEntry& entry) {
  Store(&SessionRecordContent::hidden, std::optional<HiddenFileEntry>(entry));
}

void SessionRecord::ClearHidden() {
  Store(&SessionRecordContent::hidden, std::optional<HiddenFileEntry>());
}

void SessionRecord::ScratchMade(const std::string& path, const struct stat& st) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lock_fd_ < 0) return;
  content_.scratch.push_back(ScratchEntry{ExpandFileName(path), static_cast<uint64_t>(st.st_dev),
                                          static_cast<uint64_t>(st.st_ino)});
  SaveLocked();
}

void SessionRecord::ScratchGone(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lock_fd_ < 0) return;
  const std::string full = ExpandFileName(path);
  auto& list = content_.scratch;
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const ScratchEntry& e) { return e.path == full; });
  if (it == list.end()) return;
  list.erase(it);
  SaveLocked();
}

SessionRecordContent SessionRecord::Content() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return content_;
}

void SessionRecord::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lock_fd_ < 0) return;
  if (content_.Empty()) {
    ::unlink((folder_ + name_ + kRecordSuffix).c_str());
    ::unlink((folder_ + name_ + kLockSuffix).c_str());
  }
  ::close(lock_fd_);
  lock_fd_ = -1;
  name_.clear();
  content_ = SessionRecordContent();
}

LeftSession::LeftSession(std::string folder, std::string name, int lock_fd)
    : folder_(std::move(folder)), name_(std::move(name)), lock_fd_(lock_fd) {}

LeftSession::~LeftSession() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

LeftSession::LeftSession(LeftSession&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      readable_(other.readable_),
      content_(std::move(other.content_)) {}

void LeftSession::Forget() {
  if (lock_fd_ < 0) return;
  const std::string record = name_ + kRecordSuffix;
  ::unlink((folder_ + record).c_str());
  // Scratch files of the record itself, from a write the end of that session cut short.
  const std::string prefix = "." + record + ".fnrx-";
  if (DIR* d = ::opendir(folder_.c_str())) {
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      if (entry.compare(0, prefix.size(), prefix) != 0 || !IsScratchName(entry)) continue;
      struct stat st;
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == ::geteuid())
        ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
  }
  ::unlink((folder_ + name_ + kLockSuffix).c_str());
  ::close(lock_fd_);
  lock_fd_ = -1;
}

std::vector<LeftSession> TakeLeftSessions(const std::string& folder, const std::string& own) {
  std::vector<LeftSession> left;
  if (folder.empty()) return left;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return left;
  std::vector<std::string> stems;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (!EndsWith(entry, kLockSuffix)) continue;
    const std::string stem =
        entry.substr(0, entry.size() - std::char_traits<char>::length(kLockSuffix));
    if (IsSessionName(stem) && stem != own) stems.push_back(stem);
  }
  ::closedir(d);
  std::sort(stems.begin(), stems.end());
  for (const std::string& stem : stems) {
    const std::string lock_path = folder + stem + kLockSuffix;
    const int fd =
        ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    // A lock still held belongs to a launcher that runs; one removed meanwhile was settled by
    // another launcher's start-up.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNames(lock_path, fd)) {
      ::close(fd);
      continue;
    }
    LeftSession session(folder, stem, fd);
    session.readable_ = ReadRecord(folder + stem + kRecordSuffix, session.content_);
    left.push_back(std::move(session));
  }
  return left;
}

}  // namespace fnrx
