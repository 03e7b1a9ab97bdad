// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldText.h"

#include <QLineEdit>
#include <algorithm>
#include <array>

#include "dosfiles/Cp437.h"

namespace fnrx {

namespace {

// The character of each byte of code page 437.
const std::array<QChar, 256>& DosCharacters() {
  static const std::array<QChar, 256> table = [] {
    std::array<QChar, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const QString c = QString::fromStdString(Cp437ToUtf8(std::string(1, static_cast<char>(b))));
      t[static_cast<std::size_t>(b)] = c.size() == 1 ? c[0] : QChar(QChar::ReplacementCharacter);
    }
    return t;
  }();
  return table;
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 character at bytes[at] (no overlong forms, no surrogates,
// nothing beyond U+10FFFF), 0 when none starts there.
std::size_t Utf8CharLength(const std::string& bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  const unsigned c = byte(at);
  if (c < 0x80) return 1;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  std::size_t length = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!IsContinuation(static_cast<unsigned char>(byte(at + i)))) return 0;
  return length;
}

// The capital of c where code page 437 has it, else c itself.
QChar DosCapital(QChar c) {
  const QChar upper = c.toUpper();
  return InDosCharacterSet(upper) ? upper : c;
}

}  // namespace

bool InDosCharacterSet(QChar c) {
  // Control characters are no part of a name (a line break would end the alias's line).
  if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  const auto& table = DosCharacters();
  return std::find(table.begin(), table.end(), c) != table.end();
}

ShownBytes::ShownBytes(std::string bytes, Encoding encoding)
    : bytes_(std::move(bytes)), encoding_(encoding) {
  std::size_t at = 0;
  while (at < bytes_.size()) {
    std::size_t length = 1;
    if (encoding_ == Encoding::kDos) {
      text_ += DosCharacters()[static_cast<unsigned char>(bytes_[at])];
    } else {
      length = Utf8CharLength(bytes_, at);
      if (length == 0) {
        length = 1;
        text_ += QChar(QChar::ReplacementCharacter);
      } else {
        text_ += QString::fromUtf8(bytes_.data() + at, static_cast<qsizetype>(length));
      }
    }
    // One offset for each UTF-16 unit: both units of a surrogate pair begin at its first byte.
    while (offsets_.size() < static_cast<std::size_t>(text_.size())) offsets_.push_back(at);
    at += length;
  }
  offsets_.push_back(bytes_.size());
}

std::string ShownBytes::BytesOf(const QString& edited) const {
  if (edited == text_) return bytes_;
  const qsizetype shown = text_.size();
  const qsizetype most = std::min(shown, edited.size());
  qsizetype prefix = 0;
  while (prefix < most && text_[prefix] == edited[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < most - prefix && text_[shown - 1 - suffix] == edited[edited.size() - 1 - suffix])
    ++suffix;
  // Never between the two halves of a character beyond the first plane.
  if (prefix > 0 && prefix < shown && text_[prefix].isLowSurrogate()) --prefix;
  if (suffix > 0 && text_[shown - suffix].isLowSurrogate()) --suffix;

  const QString middle = edited.mid(prefix, edited.size() - prefix - suffix);
  std::string converted;
  if (encoding_ == Encoding::kDos)
    converted = Utf8ToCp437(middle.toStdString());
  else
    converted = middle.toStdString();
  const std::size_t head = offsets_[static_cast<std::size_t>(prefix)];
  const std::size_t tail = offsets_[static_cast<std::size_t>(shown - suffix)];
  return bytes_.substr(0, head) + converted + bytes_.substr(tail);
}

AliasValidator::AliasValidator(QLineEdit* field) : QValidator(field), field_(field) {
  // The field's state before each change: its text, and where an entry goes (the selection
  // it replaces, else the cursor). The text is told only after a change was validated; the
  // cursor may move before (an input method's commit), which the validation notices.
  QObject::connect(field, &QLineEdit::textChanged, this, [this] {
    text_ = field_->text();
    TrackCursor();
  });
  QObject::connect(field, &QLineEdit::cursorPositionChanged, this, [this] { TrackCursor(); });
  QObject::connect(field, &QLineEdit::selectionChanged, this, [this] { TrackCursor(); });
}

void AliasValidator::TrackCursor() {
  cursor_ = field_->cursorPosition();
  selection_start_ = field_->hasSelectedText() ? field_->selectionStart() : -1;
}

QValidator::State AliasValidator::validate(QString& input, int& pos) const {
  if (program_ > 0 || input == text_) return Acceptable;
  const qsizetype size = input.size();
  pos = std::clamp(pos, 0, static_cast<int>(size));
  // What was entered: from where the entry went to the cursor, when the text around it is
  // unchanged; otherwise the part that differs from the text before.
  qsizetype start = selection_start_ >= 0 ? selection_start_ : cursor_;
  qsizetype end = pos;
  const qsizetype after = size - end;
  const bool around_unchanged = start <= end && start <= text_.size() && after <= text_.size() &&
                                input.left(start) == text_.left(start) &&
                                input.right(after) == text_.right(after);
  if (!around_unchanged) {
    const qsizetype most = std::min(size, text_.size());
    qsizetype suffix = 0;
    while (suffix < most && suffix < size - pos &&
           input[size - 1 - suffix] == text_[text_.size() - 1 - suffix])
      ++suffix;
    qsizetype prefix = 0;
    while (prefix < most - suffix && input[prefix] == text_[prefix]) ++prefix;
    start = prefix;
    end = size - suffix;
  }

  QString entered = input.mid(start, end - start);
  // A mark entered after a letter (an input method's or a dead key's decomposed form) joins it
  // where code page 437 has the composed character.
  if (start > 0 && !entered.isEmpty() && entered[0].isMark()) {
    --start;
    entered = input.mid(start, end - start);
  }
  entered = entered.normalized(QString::NormalizationForm_C);
  QString taken;
  for (QChar c : entered) {
    if (InDosCharacterSet(c)) taken += DosCapital(c);
  }
  // Nothing of the entry can be taken: the field stays as it was.
  if (taken.isEmpty() && !entered.isEmpty()) return Invalid;
  input = input.left(start) + taken + input.mid(end);
  if (pos >= end)
    pos += static_cast<int>(taken.size() - (end - start));
  else
    pos = std::min(pos, static_cast<int>(start + taken.size()));
  if (field_->maxLength() > 0 && input.size() > field_->maxLength()) return Invalid;
  return Acceptable;
}

}  // namespace fnrx
