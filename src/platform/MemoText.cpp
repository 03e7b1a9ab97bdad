#include "platform/MemoText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/IOError.h"
#include "platform/Paths.h"

namespace fnrx {

std::string MemoTextFromFileBytes(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\0') break;  // the memo takes its text as a terminated string
    if (c == '\r') {
      text += "\r\n";
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

int MemoLineCount(const std::string& text) {
  // The memo's lines are the CR LF separated pieces of its text; a last piece that is empty
  // is only where the caret would go and is not a line.
  int lines = 1;
  std::size_t last_start = 0;
  for (std::size_t pos = text.find("\r\n"); pos != std::string::npos;
       pos = text.find("\r\n", pos + 2)) {
    ++lines;
    last_start = pos + 2;
  }
  if (last_start == text.size()) --lines;
  return lines;
}

std::string ReadFileBytes(const std::string& path) {
  std::string real = ResolveCase(path);
  int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EFOpenError(path);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw EFOpenError(path);
  }
  std::string bytes;
  std::vector<char> buf(65536);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      RaiseErrno(err);
    }
    if (n == 0) break;
    bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

namespace {

// Removes the scratch file of a write that did not complete.
class ScratchFile {
 public:
  ScratchFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~ScratchFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file; false with errno set when the close reports a failed write.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  void Keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  if (path.empty()) throw EFCreateError(path);
  // A file that exists in another case is the one written, never a twin beside it; a link is
  // written through, so the link itself stays.
  std::string target = ResolveCase(path);
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    // The old file would have refused to be created anew: a directory, or a read-only file
    // (owner write bit, whoever runs the program).
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) throw EFCreateError(path);
    struct stat lst;
    if (lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      char* real = realpath(target.c_str(), nullptr);
      if (!real) throw EFCreateError(path);
      target = real;
      std::free(real);
    }
  }

  // The new text goes to a scratch file beside the old one and replaces it in one rename, so a
  // write that fails halfway never costs the old notes.
  std::string dir = ExtractFilePath(target);
  std::string templ = dir + ".fnrx-" + ExtractFileName(target) + ".XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EFCreateError(path);
  ScratchFile scratch(fd, name.data());

  mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  if (fchmod(fd, mode) != 0) throw EFCreateError(path);
  if (exists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    // Keeps the notes owned by their owner when an administrator saves them; a refusal only
    // leaves the file owned by whoever wrote it.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
  }

  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) RaiseErrno(errno);
  if (!scratch.Close()) RaiseErrno(errno);
  if (rename(scratch.path().c_str(), target.c_str()) != 0) {
    int err = errno;
    if (err == EISDIR || err == EACCES || err == EPERM || err == EROFS) throw EFCreateError(path);
    RaiseErrno(err);
  }
  scratch.Keep();
}

}  // namespace fnrx
