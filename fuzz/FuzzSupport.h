// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the fuzz targets: a scratch directory for real files, a hard failure that
// libFuzzer records with the input that caused it, and the text-file rules written out plainly
// as a reference for the targets to compare against.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fnrx::fuzz {

// Aborts with a message; libFuzzer saves the input as a crash.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "PROPERTY BROKEN: %s %s\n", what, detail.c_str());
  std::abort();
}

#define FNRX_CHECK(cond, detail)                      \
  do {                                                \
    if (!(cond)) ::fnrx::fuzz::Fail(#cond, (detail)); \
  } while (0)

// A directory for the files a target writes, made once per process on a memory file system
// when there is one (the settings file is synced on every write), removed at exit.
const std::string& ScratchDir();

// The reference line split: the data up to the first Ctrl-Z, cut at every CR, an LF right
// after a CR belonging to that line end; a final line end gives no extra empty line.
std::vector<std::string> ReferenceLines(const std::string& bytes);

// Every line followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

// Bytes the text-file rules cannot carry inside a line: CR ends it, Ctrl-Z ends the file.
std::string WithoutLineBreakers(std::string text);

// Feeds bytes to read as special files: read(path) is called on a FIFO that holds the bytes
// (a writer is open), then on a link to /dev/zero. Each call must raise an error at once: a
// reader that blocks hits the run's timeout, one that reads on fills its memory limit.
void ExpectSpecialFilesRefused(const std::string& bytes,
                               const std::function<void(const std::string&)>& read);

// The whole content of path, read plainly (not by the code under test).
std::string ReadWhole(const std::string& path);

// Writes bytes to path (replacing it) and returns path; for inputs behind a link, the link
// name that points at it (relative) is made as well and returned instead when via_link.
std::string PlaceFile(const std::string& name, const std::string& bytes, bool via_link);

}  // namespace fnrx::fuzz
