// The notes memo's text as bytes: how a notes file's bytes become the memo's text, and how
// many lines the memo holds.
#pragma once

#include <string>

namespace fnrx {

// The memo's text made from a file's bytes: a NUL byte ends the text; a lone LF or a lone CR
// becomes CR LF; CR LF stays.
std::string MemoTextFromFileBytes(const std::string& bytes);
// Lines of a memo text whose lines are separated by CR LF: 0 for an empty text; a final empty
// line (the text ending in CR LF) does not count.
int MemoLineCount(const std::string& text);

// Reads a whole file's bytes; raises EFOpenError("Cannot open file %s") when it cannot be
// opened, the I/O error of a failed read.
std::string ReadFileBytes(const std::string& path);
// Creates or replaces path with bytes; raises EFCreateError("Cannot create file %s") when it
// cannot be created, the I/O error of a failed write. The old content is replaced in one
// atomic step only after the new one was written whole.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace fnrx
