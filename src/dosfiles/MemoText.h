// SPDX-License-Identifier: GPL-3.0-or-later
// The notes memo's text as bytes: how a notes file's bytes become the memo's text, and how
// many lines the memo holds.
#pragma once

#include <cstddef>
#include <string>

#include "dosfiles/LauncherError.h"

namespace fnrx {

// The memo's text made from a file's bytes: a NUL byte ends the text; a lone LF or a lone CR
// becomes CR LF; CR LF stays.
std::string MemoTextFromFileBytes(const std::string& bytes);
// Lines of a memo text whose lines are separated by CR LF: 0 for an empty text; a final empty
// line (the text ending in CR LF) does not count.
int MemoLineCount(const std::string& text);

// The most text the memo holds: 4 MiB, far above any notes typed by hand, small enough that a
// huge (say sparse) notes file is refused at once instead of filling the memory.
constexpr std::size_t kMemoCapacity = 4 * 1024 * 1024;
// The error of a text too long for the memo.
constexpr const char* kMemoCapacityMessage = "Text exceeds memo capacity";

// Reads a notes file's bytes for the memo; raises EFOpenError("Cannot open file %s") when it
// cannot be opened or is not a regular file (a link to one is followed: see
// NotesFileRefused), ELauncherError("Text exceeds memo capacity") for a file larger than
// kMemoCapacity, checked before a byte is read, and the I/O error of a failed read.
std::string ReadFileBytes(const std::string& path);
// Creates or replaces path with bytes; raises EFCreateError("Cannot create file %s") when it
// cannot be created (also for a symbolic link or anything but a regular file under the name:
// a notes file is never written through a link), the I/O error of a failed write. The old
// content is replaced in one atomic step only after the new one was written whole.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// True when a notes file must be neither shown nor saved: its name (found without regard to
// case) is a symbolic link or anything but a regular file. A missing file is not refused.
bool NotesFileRefused(const std::string& path);

}  // namespace fnrx
