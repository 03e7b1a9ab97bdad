#include "platform/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/IOError.h"
#include "platform/Paths.h"

namespace fnrx {

namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr std::size_t kWriteBufferSize = 64 * 1024;
constexpr int kCtrlZ = 0x1A;
constexpr std::size_t kMaxTokenLength = 32;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TextReader::TextReader(const std::string& path) {
  const std::string real = ResolveCase(path);
  fd_ = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) RaiseErrno(errno);
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    Close();
    RaiseIOError(kAccessDenied);
  }
  buf_.resize(kReadBufferSize);
}

TextReader TextReader::FromBytes(std::string bytes) {
  TextReader r;
  r.from_memory_ = true;
  r.len_ = bytes.size();
  r.buf_.assign(bytes.begin(), bytes.end());
  return r;
}

TextReader::TextReader(TextReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      len_(other.len_),
      at_end_(other.at_end_),
      from_memory_(other.from_memory_) {}

TextReader::~TextReader() {
  Close();
}

void TextReader::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool TextReader::Fill() {
  if (from_memory_ || at_end_ || fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    if (n == 0) at_end_ = true;
    return n > 0;
  }
}

int TextReader::Peek() {
  if (pos_ >= len_ && !Fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

bool TextReader::Eof() {
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

std::string TextReader::ReadLineText() {
  return ReadLineText(std::string::npos);
}

std::string TextReader::ReadLineText(std::size_t max_chars) {
  std::string out;
  // Takes the line a buffer's stretch at a time up to its end (CR, Ctrl-Z or the data's end).
  while (out.size() < max_chars) {
    if (pos_ >= len_ && !Fill()) break;
    const char* start = buf_.data() + pos_;
    std::size_t avail = std::min(len_ - pos_, max_chars - out.size());
    std::size_t n = 0;
    while (n < avail && start[n] != '\r' && start[n] != kCtrlZ) ++n;
    out.append(start, n);
    pos_ += n;
    if (n < avail) break;  // stopped at a CR or Ctrl-Z
  }
  return out;
}

void TextReader::SkipLine() {
  for (;;) {
    int c = Peek();
    if (c < 0 || c == kCtrlZ) return;
    Advance();
    if (c == '\r') {
      if (Peek() == '\n') Advance();
      return;
    }
  }
}

std::string TextReader::ReadLn() {
  std::string line = ReadLineText();
  SkipLine();
  return line;
}

TextReader::Number TextReader::ReadNumber() {
  int c = Peek();
  while (c >= 0 && c != kCtrlZ && c <= 0x20) {
    Advance();
    c = Peek();
  }
  if (c < 0 || c == kCtrlZ) return Number{};
  std::string token;
  while (c >= 0 && c > 0x20 && token.size() < kMaxTokenLength) {
    token.push_back(static_cast<char>(c));
    Advance();
    c = Peek();
  }
  return ParseNumberToken(token);
}

TextReader::Number ParseNumberToken(const std::string& token) {
  TextReader::Number result;
  std::size_t i = 0;
  if (!token.empty() && token[0] == '$') {
    // Hexadecimal: up to 8 significant digits; eight digits from 8 on read as negative.
    ++i;
    uint32_t value = 0;
    int significant = 0;
    bool any = false;
    for (; i < token.size(); ++i) {
      int d = HexValue(token[i]);
      if (d < 0 || (significant == 8)) break;
      any = true;
      if (significant > 0 || d != 0) ++significant;
      value = (value << 4) | static_cast<uint32_t>(d);
    }
    result.value = static_cast<int32_t>(value);
    result.ok = any && i == token.size();
    return result;
  }
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  int64_t value = 0;
  bool any = false;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < token.size(); ++i) {
    char ch = token[i];
    if (ch < '0' || ch > '9') break;
    int64_t next = value * 10 + (ch - '0');
    if (next > limit) break;
    value = next;
    any = true;
  }
  if (!any || i != token.size()) {
    // A bad token still delivers the value of the digits read before the bad character.
    result.value = static_cast<int32_t>(static_cast<uint32_t>(value));
    result.ok = false;
    return result;
  }
  result.value = static_cast<int32_t>(negative ? -value : value);
  return result;
}

std::vector<std::string> SplitTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  TextReader reader = TextReader::FromBytes(bytes);
  while (!reader.Eof()) lines.push_back(reader.ReadLn());
  return lines;
}

TextWriter::TextWriter(const std::string& path, Mode mode) : path_(ResolveCase(path)) {
  struct stat st;
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  // Only a plain file is written; a directory or a device in its place is refused. Root may
  // write any file, yet the launcher still treats a file without the owner's write permission
  // as read-only.
  if (exists && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))) RaiseIOError(kAccessDenied);
  if (mode == Mode::kTruncate) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) RaiseErrno(errno);
    buf_.reserve(kWriteBufferSize);
    return;
  }
  // A link is written through: the file it points at is replaced, the link stays.
  if (exists) {
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      path_ = real;
      std::free(real);
    }
  }
  std::string templ = ExtractFilePath(path_) + "." + ExtractFileName(path_) + ".fnrx-XXXXXX";
  fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd_ < 0 && exists && (errno == EACCES || errno == EPERM)) {
    // A directory the user may not create files in, holding a file the user may write:
    // writing the file in place is the only way left.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) RaiseErrno(errno);
    buf_.reserve(kWriteBufferSize);
    return;
  }
  if (fd_ < 0) RaiseErrno(errno);
  temp_path_ = templ;
  mode_t bits = exists ? (st.st_mode & 07777) : 0644;
  if (!exists) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    bits &= ~mask;
  }
  ::fchmod(fd_, bits);
  // The replacement keeps the file's owner when an administrator writes it; a refusal only
  // leaves it owned by whoever wrote it.
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
  }
  buf_.reserve(kWriteBufferSize);
}

TextWriter::~TextWriter() {
  Abandon();
}

void TextWriter::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

void TextWriter::Write(const std::string& bytes) {
  buf_.append(bytes);
  if (buf_.size() >= kWriteBufferSize) Flush();
}

void TextWriter::WriteLine(const std::string& line) {
  buf_.append(line);
  buf_.append("\r\n");
  if (buf_.size() >= kWriteBufferSize) Flush();
}

void TextWriter::Flush() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A write that takes nothing is a full medium.
      int err = n < 0 ? errno : ENOSPC;
      buf_.clear();
      RaiseErrno(err);
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  try {
    Flush();
    if (!temp_path_.empty() && ::fsync(fd_) != 0) RaiseErrno(errno);
  } catch (...) {
    Abandon();
    throw;
  }
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    int err = errno;
    Abandon();
    RaiseErrno(err);
  }
  if (!temp_path_.empty()) {
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
      int err = errno;
      Abandon();
      RaiseErrno(err);
    }
    temp_path_.clear();
  }
}

}  // namespace fnrx
