#include "platform/MemoText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/IOError.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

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

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  if (path.empty()) throw EFCreateError(path);
  // The text goes to a scratch file beside the old one and replaces it in one rename, so a
  // write that fails halfway never costs the old notes.
  std::optional<TextWriter> out;
  try {
    out.emplace(path, TextWriter::Mode::kAtomicReplace);
  } catch (const EInOutError&) {
    throw EFCreateError(path);  // a read-only file, a directory, a missing folder
  }
  out->Write(bytes);
  try {
    out->Close();
  } catch (const EInOutError& e) {
    // Refused at the replacement itself rather than by a full disk.
    if (e.Code() == kAccessDenied) throw EFCreateError(path);
    throw;
  }
}

}  // namespace fnrx
