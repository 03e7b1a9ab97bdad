// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS character set (code page 437), in which map notes are shown.
#pragma once

#include <string>

namespace fnrx {

// Every byte of a CP437 text as UTF-8 (every byte has a character; none is lost).
std::string Cp437ToUtf8(const std::string& bytes);
// A UTF-8 text back to CP437 bytes; a character without a CP437 byte becomes '?'.
std::string Utf8ToCp437(const std::string& utf8);

}  // namespace fnrx
