// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

// The longest file name the usual file systems take.
constexpr std::size_t kNameMax = 255;
constexpr const char* kScratchTag = ".fnrx-";
constexpr std::size_t kScratchTagLength = 6;
constexpr std::size_t kScratchRandomLength = 6;

// The journal is the session record's, set once at start-up: every replacement, from any
// folder of the program, must report to it, and it must be reachable after a signal, so it is
// one per process rather than handed down through every caller.
std::atomic<ScratchJournal*> g_journal{nullptr};

void JournalMade(const std::string& path, int fd) {
  ScratchJournal* journal = g_journal.load();
  struct stat st;
  if (journal && ::fstat(fd, &st) == 0) journal->ScratchMade(path, st);
}

void JournalGone(const std::string& path) {
  if (ScratchJournal* journal = g_journal.load()) journal->ScratchGone(path);
}

mode_t DefaultNewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Creates a unique scratch file for name in dir (which ends with a separator or is empty).
int CreateUniqueScratch(const std::string& dir, const std::string& name, std::string& out) {
  const std::size_t room = kNameMax - 1 - kScratchTagLength - kScratchRandomLength;
  std::string templ = dir + "." + name.substr(0, room) + kScratchTag + "XXXXXX";
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENAMETOOLONG) {
    // A file system with shorter names than usual: the scratch name alone.
    templ = dir + kScratchTag + "XXXXXX";
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
  }
  if (fd >= 0) out = templ;
  return fd;
}

// Creates the fixed scratch file dir + name afresh: whatever had that name goes first, and
// the new one is created exclusively, so a link planted under it is never followed.
int CreateFixedScratch(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void SyncDirectoryOf(const std::string& path) {
  const std::string dir = ExtractFilePath(path);
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

bool SyncFailed(int fd) {
  // File systems that cannot sync (EINVAL) or are read-only (EROFS) have nothing to push.
  return ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS;
}

}  // namespace

int OpenRegularFile(const std::string& path, struct stat& st) {
  const int fd = ::open(ResolveCase(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (!S_ISREG(st.st_mode))
    err = EACCES;
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

FileReplacement::FileReplacement(const std::string& path, const ReplaceRules& rules)
    : path_(ResolveCase(path)),
      sync_new_file_(rules.sync_new_file),
      journal_scratch_(rules.journal_scratch),
      in_place_size_(rules.in_place_size) {
  if (path_.empty()) RaiseErrno(ENOENT);
  struct stat st;
  bool exists = ::lstat(path_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) RaiseErrno(errno);
  if (exists && S_ISLNK(st.st_mode)) {
    if (rules.links == LinkRule::kRefuseLink) RaiseIOError(kAccessDenied);
    if (rules.links == LinkRule::kFollowLink) {
      // The player's own file: the one the link points at is replaced. A link that points
      // nowhere is replaced itself.
      if (char* real = ::realpath(path_.c_str(), nullptr)) {
        path_ = real;
        std::free(real);
        exists = ::lstat(path_.c_str(), &st) == 0;
        if (!exists && errno != ENOENT) RaiseErrno(errno);
      } else {
        exists = false;
      }
    } else {
      exists = false;  // the link is only a name to be replaced
    }
  }
  if (exists) {
    // Only a regular file is ever written, and only one its owner may write.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) RaiseIOError(kAccessDenied);
    has_existing_ = true;
    existing_ = st;
  }

  const std::string dir = ExtractFilePath(path_);
  std::string scratch;
  fd_ = rules.scratch_name.empty()
            ? CreateUniqueScratch(dir, ExtractFileName(path_), scratch)
            : CreateFixedScratch(scratch = ResolveCase(dir + rules.scratch_name));
  if (fd_ < 0) {
    const int err = errno;
    if (has_existing_ && in_place_size_ && (err == EACCES || err == EPERM)) {
      OpenInPlace(st, err);
      return;
    }
    RaiseErrno(err);
  }
  scratch_ = scratch;
  if (journal_scratch_) JournalMade(scratch_, fd_);

  mode_t bits = rules.mode ? *rules.mode : has_existing_ ? st.st_mode : DefaultNewFileMode();
  ::fchmod(fd_, bits & 0777);
  // Keeping the owner is possible only for root; a refusal leaves the file the writer's.
  if (rules.keep_owner && has_existing_ && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
  }
}

void FileReplacement::OpenInPlace(const struct stat& existing, int create_error) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) RaiseErrno(create_error);
  struct stat st;
  // Still the very file that was checked, not one swapped in meanwhile.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != existing.st_dev ||
      st.st_ino != existing.st_ino) {
    Abandon();
    RaiseIOError(kAccessDenied);
  }
  in_place_ = true;
  const uint64_t size = *in_place_size_;
  if (size == 0) return;
  // All the room the new content needs, before the first byte of the old one is touched.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    const int err = errno;
    // Without fallocate only content that fits in the old file's blocks is safe to write.
    const bool fits = static_cast<uint64_t>(st.st_blocks) * 512 >= size;
    if (!((err == EOPNOTSUPP || err == ENOSYS) && fits)) {
      Abandon();
      RaiseErrno(err);
    }
  }
}

FileReplacement::~FileReplacement() {
  Abandon();
}

bool FileReplacement::Replaces(const struct stat& file) const {
  return has_existing_ && existing_.st_dev == file.st_dev && existing_.st_ino == file.st_ino;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!scratch_.empty()) {
    ::unlink(scratch_.c_str());
    if (journal_scratch_) JournalGone(scratch_);
    scratch_.clear();
  }
}

void FileReplacement::Write(const char* data, std::size_t size) {
  if (fd_ < 0) RaiseIOError(kAccessDenied);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = in_place_
                          ? ::pwrite(fd_, data + done, size - done, static_cast<off_t>(written_))
                          : ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is a full medium.
    if (n <= 0) RaiseErrno(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
}

void FileReplacement::Commit() {
  if (fd_ < 0) RaiseIOError(kAccessDenied);
  if (in_place_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) RaiseErrno(errno);
  const bool sync = has_existing_ || in_place_ || sync_new_file_;
  if (sync && SyncFailed(fd_)) RaiseErrno(errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) RaiseErrno(errno);
  if (in_place_) return;
  // The rename replaces the directory entry itself, whatever it is now.
  if (::rename(scratch_.c_str(), path_.c_str()) != 0) RaiseErrno(errno);
  if (journal_scratch_) JournalGone(scratch_);
  scratch_.clear();
  // The new entry itself made durable; the rename has happened whatever this says.
  if (sync) SyncDirectoryOf(path_);
}

void ReplaceFileContent(const std::string& path, const std::string& bytes, ReplaceRules rules) {
  if (!rules.in_place_size) rules.in_place_size = bytes.size();
  FileReplacement out(path, rules);
  out.Write(bytes);
  out.Commit();
}

bool IsScratchName(const std::string& name) {
  const std::size_t tail = kScratchTagLength + kScratchRandomLength;
  if (name.size() < tail || name[0] != '.') return false;
  if (name.compare(name.size() - tail, kScratchTagLength, kScratchTag) != 0) return false;
  for (std::size_t i = name.size() - kScratchRandomLength; i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  // ".fnrx-XXXXXX" itself, or "." + a name + ".fnrx-XXXXXX".
  return name.size() == tail || name.size() > tail + 1;
}

ScratchJournal* SetScratchJournal(ScratchJournal* journal) {
  return g_journal.exchange(journal);
}

}  // namespace fnrx
