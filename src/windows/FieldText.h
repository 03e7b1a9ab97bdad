// SPDX-License-Identifier: GPL-3.0-or-later
// Text fields that hold bytes: the alias (DOS characters, code page 437) and the two directory
// fields (the file system's bytes). A field shows the bytes as text; what the player did not
// edit keeps its bytes, and only the edited part is converted back.
#pragma once

#include <QString>
#include <QValidator>
#include <string>
#include <vector>

class QLineEdit;

namespace fnrx {

class ShownBytes {
 public:
  enum class Encoding {
    kFileSystem,  // UTF-8; each byte that starts no UTF-8 character shows as U+FFFD
    kDos,         // code page 437: one character for each byte
  };

  // No bytes: an empty field, whose edits are converted as encoding says.
  explicit ShownBytes(Encoding encoding = Encoding::kFileSystem)
      : ShownBytes(std::string(), encoding) {}
  ShownBytes(std::string bytes, Encoding encoding);

  const std::string& Bytes() const { return bytes_; }
  const QString& Text() const { return text_; }
  // The bytes of edited, a changed copy of Text(): the unchanged characters before and after
  // the edited part keep their bytes; the edited part is converted. Text() gives Bytes().
  std::string BytesOf(const QString& edited) const;

 private:
  std::string bytes_;
  QString text_;
  std::vector<std::size_t> offsets_;  // byte offset where each UTF-16 unit of text_ begins
  Encoding encoding_ = Encoding::kFileSystem;
};

// True when code page 437 has the character c.
bool InDosCharacterSet(QChar c);

// The alias field's rule for what the player enters, whichever way it arrives (typing, paste,
// a middle click, drag and drop, an input method): the entered letters become capitals (where
// code page 437 has the capital), characters that code page lacks are not taken, and the text
// the program puts into the field (while a ProgramText lives) is taken as it is.
class AliasValidator : public QValidator {
 public:
  explicit AliasValidator(QLineEdit* field);

  State validate(QString& input, int& pos) const override;

  // While the returned object lives, the field's text is the program's.
  class ProgramText {
   public:
    explicit ProgramText(AliasValidator& v) : v_(v) { ++v_.program_; }
    ~ProgramText() { --v_.program_; }
    ProgramText(const ProgramText&) = delete;
    ProgramText& operator=(const ProgramText&) = delete;

   private:
    AliasValidator& v_;
  };

 private:
  void TrackCursor();

  QLineEdit* field_;
  int program_ = 0;
  // The field as it was before the change being validated.
  QString text_;
  int cursor_ = 0;
  int selection_start_ = -1;
};

}  // namespace fnrx
