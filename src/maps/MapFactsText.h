// SPDX-License-Identifier: GPL-3.0-or-later
// A map's facts as words: the lines a person reads (fnrx32 --map-info), one line for a list
// entry's tooltip, and JSON for programs (fnrx32 --map-info --json).
#pragma once

#include <string>
#include <vector>

#include "maps/MapFacts.h"

namespace fnrx {

// The JSON layout's version; raised when a field changes its meaning or goes away.
constexpr int kMapInfoJsonFormatVersion = 1;

// The words of the one verdict on a map that uses tiles past the game's own art; the lines,
// the one line and the preview all say it in these words.
constexpr const char* kNeedsExtraArt = "needs art files beyond the game's own";

// Lines for a person: the file name (as ShownName shows it), then one fact a line.
std::string FactsText(const std::string& file, const MapFacts& facts);

// One line in UTF-8, e.g. "v7 · 12 DM / 4 co-op starts · 3 keys · 2 secrets · 87 monsters";
// a map the DOS game cannot load begins with why.
std::string FactsLine(const MapFacts& facts);

struct FileFacts {
  std::string file;
  MapFacts facts;
};
// {"format_version": 1, "maps": [ {...}, ... ]}, one object a file, ending in a newline.
std::string FactsJson(const std::vector<FileFacts>& files);

// A JSON string literal of bytes: valid UTF-8 kept (control characters, quotes and
// backslashes escaped), every byte that is not valid UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string& bytes);
// True when bytes are valid UTF-8.
bool IsValidUtf8(const std::string& bytes);

// bytes as one word a POSIX shell reads back as the same bytes, and that a terminal shows
// without acting on any of it: as it is when it holds only letters, digits and _-+=./:,@%;
// else '...' when it is valid UTF-8 without a control character; else $'...' with \e, \a,
// \n, \t, \\, \' and the like for control bytes (C1 controls and bytes that are not valid UTF-8
// as \xNN).
std::string ShellQuote(const std::string& bytes);
// A file name for a person's terminal: as it is when it is valid UTF-8 without a control
// character, else as ShellQuote gives it.
std::string ShownName(const std::string& bytes);
// Text for a terminal: every control character but LF and TAB (C0, DEL, C1) as \xNN, one a
// byte; everything else as it is.
std::string ShownText(const std::string& text);

}  // namespace fnrx
