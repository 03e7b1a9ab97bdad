// SPDX-License-Identifier: GPL-3.0-or-later
// Text files with the rules of the game's era: a line ends at CR, CR LF is one line end, a lone
// LF is an ordinary character, a Ctrl-Z (0x1A) byte ends the file, and written lines end in
// CR LF. Used for the settings file and the game's configuration files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dosfiles/LauncherError.h"
#include "os/FileHandle.h"
#include "os/FileReplace.h"

namespace fnrx {

// The longest line a reader takes: a longer one ends the reading with ELauncherError
// ("Line longer than 65536 bytes in %s"), so that a file without line ends (a link to
// /dev/zero, a huge sparse file) can never fill the memory.
constexpr std::size_t kMaxTextLine = 64 * 1024;

// Reads a text file through a buffer. Opening fails with the I/O error of the file system.
class TextReader {
 public:
  // Opens path for reading (found without regard to case when no exact match exists), without
  // blocking; anything but a regular file fails with "File access denied" before a byte is
  // read (a link to a regular file is followed).
  explicit TextReader(const std::string& path);
  // Reads from bytes held in memory instead of a file.
  static TextReader FromBytes(std::string bytes);
  ~TextReader();
  TextReader(TextReader&& other) noexcept;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  TextReader& operator=(TextReader&&) = delete;

  // True at the end of the data or before a Ctrl-Z byte.
  bool Eof();
  // Reads the rest of the current line, without its line end; the line end stays unread.
  // At the end of the file this gives an empty text and no error.
  std::string ReadLineText();
  // Reads at most max_chars characters of the current line (stopping early at its end).
  std::string ReadLineText(std::size_t max_chars);
  // Skips to the start of the next line: past the next CR (and an LF right after it).
  void SkipLine();
  // ReadLineText() followed by SkipLine().
  std::string ReadLn();

  // Result of reading a whole-number token.
  struct Number {
    int32_t value = 0;  // on error: the value of the digits read before the bad character
    bool ok = true;     // false for a token that is not a valid number
  };
  // Reads a whole-number token: skips bytes up to 0x20 across lines (end of file gives 0),
  // then takes a run of at most 32 bytes above 0x20: an optional sign and decimal digits that
  // fit a signed 32-bit number, or "$" and up to 8 significant hexadecimal digits. The byte
  // that ends the token is left unread.
  Number ReadNumber();

  void Close();
  // The permission bits of the file read (0 for bytes in memory).
  unsigned FileMode() const { return mode_; }

 private:
  TextReader() = default;
  int Peek();  // next byte, or -1 at the end of the data (Ctrl-Z is returned as is)
  void Advance();
  bool Fill();
  // Counts n more bytes of the current line against kMaxTextLine.
  void CountLineBytes(std::size_t n);

  FileHandle file_;
  std::string path_;
  unsigned mode_ = 0;
  std::size_t line_bytes_ = 0;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool at_end_ = false;
  bool from_memory_ = false;
};

// Parses one whole-number token by the rules of TextReader::ReadNumber.
TextReader::Number ParseNumberToken(const std::string& token);

// Writes a text file; every line ends in CR LF. The file is replaced by the rules of
// FileReplacement (FileReplace.h): a scratch file beside it takes its place at Close(), until
// then (and after any failure) the old file stays whole. A file that exists in another case
// is the one replaced, never a twin beside it; one without the owner's write permission, or
// anything but a regular file, fails with "File access denied". Failures raise the I/O error
// of the file system (a full disk: "I/O error 112").
class TextWriter {
 public:
  explicit TextWriter(const std::string& path, const ReplaceRules& rules = ReplaceRules());
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void Write(const std::string& bytes);
  // Flushes, syncs and puts the file in place; raises the I/O error of a failed step.
  void Close();
  const std::string& Path() const { return out_->Path(); }

 private:
  void Flush();
  std::unique_ptr<FileReplacement> out_;
  std::string buf_;
};

// Splits bytes into lines by the reader's rules (for the rewrite and the tests).
std::vector<std::string> SplitTextLines(const std::string& bytes);

// Splits text at LF, the line end of the launcher's own side files and of a program's output:
// the lines without their LF; a last line without one counts too (an empty text has none).
std::vector<std::string> SplitLfLines(const std::string& text);

}  // namespace fnrx
