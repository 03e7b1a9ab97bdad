#include "platform/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/IOError.h"
#include "platform/Paths.h"

namespace fnrx {

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      error_(other.error_),
      created_(other.created_),
      dev_(other.dev_),
      ino_(other.ino_),
      mode_(other.mode_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    error_ = other.error_;
    created_ = other.created_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    mode_ = other.mode_;
  }
  return *this;
}

bool FileHandle::Fail(int err) {
  error_ = IOCodeFromErrno(err);
  return false;
}

// Keeps the identity of the open file, so that later steps can tell whether a path still
// names it.
void FileHandle::Remember() {
  struct stat st;
  if (::fstat(fd_, &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    mode_ = st.st_mode;
  }
}

FileHandle FileHandle::OpenForReading(const std::string& path) {
  FileHandle h;
  h.path_ = ResolveCase(path);
  int fd = ::open(h.path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    h.Fail(errno);
    return h;
  }
  h.fd_ = fd;
  h.Remember();
  if (S_ISDIR(h.mode_)) {
    ::close(std::exchange(h.fd_, -1));
    h.Fail(EISDIR);
  }
  return h;
}

FileHandle FileHandle::CreateScratchBeside(const std::string& target) {
  FileHandle h;
  std::string templ = ExtractFilePath(target) + "." + ExtractFileName(target) + ".fnrx-XXXXXX";
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) {
    h.Fail(errno);
    return h;
  }
  h.fd_ = fd;
  h.path_ = templ;
  h.created_ = true;
  h.Remember();
  return h;
}

FileHandle FileHandle::OpenForWriting(const std::string& path) {
  FileHandle h;
  h.path_ = ResolveCase(path);
  // Create it when it is missing; only a file this call created may be removed without a
  // second thought, so the two cases are told apart here.
  int fd = ::open(h.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    h.created_ = true;
  } else if (errno == EEXIST) {
    fd = ::open(h.path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) {
    h.Fail(errno);
    return h;
  }
  h.fd_ = fd;
  h.Remember();
  // Root may write any file; a file without the owner's write permission still counts as
  // read-only and is not overwritten.
  if (!h.created_ && !(h.mode_ & S_IWUSR)) {
    ::close(std::exchange(h.fd_, -1));
    h.Fail(EACCES);
  }
  return h;
}

bool FileHandle::IsRegularFile() const {
  return fd_ >= 0 && S_ISREG(mode_);
}

bool FileHandle::SameFileAs(const FileHandle& other) const {
  return fd_ >= 0 && other.fd_ >= 0 && dev_ == other.dev_ && ino_ == other.ino_;
}

bool FileHandle::Truncate() {
  if (::ftruncate(fd_, 0) != 0) return Fail(errno);
  return true;
}

std::ptrdiff_t FileHandle::Read(char* buf, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd_, buf + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool FileHandle::WriteAll(const char* buf, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, buf + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    // A write that takes nothing means no room is left.
    if (n == 0) return Fail(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileHandle::Sync() {
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return Fail(errno);
  return true;
}

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return Fail(errno);
  return true;
}

bool FileHandle::RemoveOwnFile() const {
  if (path_.empty() || ino_ == 0) return false;
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_dev != dev_ || st.st_ino != ino_) return false;
  return ::unlink(path_.c_str()) == 0;
}

void ReplaceWithFinishedFile(const std::string& replacement, const std::string& target) {
  const std::string from = ResolveCase(replacement);
  const std::string to = ResolveCase(target);

  int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseErrno(errno);
  // The data must be on the disk before the name points at it, or a crash right after the
  // rename could leave an empty file in the original's place.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    int err = errno;
    ::close(fd);
    RaiseErrno(err);
  }
  struct stat old_st;
  if (::stat(to.c_str(), &old_st) == 0) {
    // The replacement keeps the original's owner (possible only for root) and mode; neither
    // is worth a failed rewrite.
    if (::fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
    }
    ::fchmod(fd, old_st.st_mode & 07777);
  }
  ::close(fd);

  if (::rename(from.c_str(), to.c_str()) != 0) RaiseErrno(errno);

  // Make the new directory entry itself durable. The rename has happened whatever this says.
  const std::string dir = ExtractFilePath(to);
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace fnrx
