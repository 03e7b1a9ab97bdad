// SPDX-License-Identifier: GPL-3.0-or-later
#include "dosfiles/TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "dosfiles/LauncherError.h"
#include "os/IOError.h"
#include "os/Paths.h"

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

TextReader::TextReader(const std::string& path) : path_(path) {
  file_ = FileHandle::OpenForReading(path);
  if (!file_.IsOpen()) RaiseIOError(file_.Error());
  mode_ = file_.PermissionBits();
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
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      mode_(other.mode_),
      line_bytes_(other.line_bytes_),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      len_(other.len_),
      at_end_(other.at_end_),
      from_memory_(other.from_memory_) {}

TextReader::~TextReader() {
  Close();
}

void TextReader::Close() {
  file_ = FileHandle();
}

bool TextReader::Fill() {
  if (from_memory_ || at_end_ || !file_.IsOpen()) return false;
  const std::ptrdiff_t n = file_.Read(buf_.data(), buf_.size());
  if (n < 0) RaiseIOError(file_.Error());
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  if (n == 0) at_end_ = true;
  return n > 0;
}

void TextReader::CountLineBytes(std::size_t n) {
  line_bytes_ += n;
  if (line_bytes_ > kMaxTextLine)
    throw ELauncherError("Line longer than " + std::to_string(kMaxTextLine) + " bytes in " + path_);
}

void TextReader::Advance() {
  if (buf_[pos_++] == '\r')
    line_bytes_ = 0;
  else
    CountLineBytes(1);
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
    CountLineBytes(n);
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
      if (Peek() == '\n') ++pos_;  // part of the line end, not of the next line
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

std::vector<std::string> SplitLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  TextReader reader = TextReader::FromBytes(bytes);
  while (!reader.Eof()) lines.push_back(reader.ReadLn());
  return lines;
}

TextWriter::TextWriter(const std::string& path, const ReplaceRules& rules)
    : out_(std::make_unique<FileReplacement>(path, rules)) {
  buf_.reserve(kWriteBufferSize);
}

TextWriter::~TextWriter() = default;

void TextWriter::Write(const std::string& bytes) {
  buf_.append(bytes);
  if (buf_.size() >= kWriteBufferSize) Flush();
}

void TextWriter::Flush() {
  std::string data;
  data.swap(buf_);
  out_->Write(data);
}

void TextWriter::Close() {
  try {
    Flush();
    out_->Commit();
  } catch (...) {
    out_->Abandon();
    throw;
  }
}

}  // namespace fnrx
