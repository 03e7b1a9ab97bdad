#include "platform/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/IOError.h"
#include "platform/Paths.h"

namespace fnrx {

FoundFile FindFile(const std::string& path) {
  FoundFile found;
  if (path.empty()) return found;
  found.path = ResolveCase(path);
  struct stat st;
  found.exists = ::stat(found.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  return found;
}

std::uint64_t OpenedFileSize(const std::string& path) {
  const int fd = ::open(ResolveCase(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    RaiseErrno(err);
  }
  ::close(fd);
  if (S_ISDIR(st.st_mode)) RaiseIOError(kAccessDenied);
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace fnrx
