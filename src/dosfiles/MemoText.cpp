// SPDX-License-Identifier: GPL-3.0-or-later
#include "dosfiles/MemoText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "dosfiles/LauncherError.h"
#include "os/FileHandle.h"
#include "os/FileInfo.h"
#include "os/FileReplace.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

std::string MemoTextFromFileBytes(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\0') break;  // the memo takes its text as a terminated string
    if (c == '\r') {
      text += "\r\n";
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

int MemoLineCount(const std::string& text) {
  // The memo's lines are the CR LF separated pieces of its text; a last piece that is empty
  // is only where the caret would go and is not a line.
  int lines = 1;
  std::size_t last_start = 0;
  for (std::size_t pos = text.find("\r\n"); pos != std::string::npos;
       pos = text.find("\r\n", pos + 2)) {
    ++lines;
    last_start = pos + 2;
  }
  if (last_start == text.size()) --lines;
  return lines;
}

std::string ReadFileBytes(const std::string& path) {
  FileHandle file = FileHandle::OpenForReading(path);
  if (!file.IsOpen()) throw EFOpenError(path);
  if (file.Size() > kMemoCapacity) throw ELauncherError(kMemoCapacityMessage);
  // The file may grow while it is read: one byte past the capacity is enough to tell.
  std::string bytes;
  std::vector<char> buf(65536);
  for (;;) {
    const std::size_t want = std::min(buf.size(), kMemoCapacity + 1 - bytes.size());
    const std::ptrdiff_t n = file.Read(buf.data(), want);
    if (n < 0) RaiseIOError(file.Error());
    if (n == 0) break;
    bytes.append(buf.data(), static_cast<std::size_t>(n));
    if (bytes.size() > kMemoCapacity) throw ELauncherError(kMemoCapacityMessage);
  }
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  if (path.empty()) throw EFCreateError(path);
  // The text goes to a scratch file beside the old one and replaces it in one rename, so a
  // write that fails halfway never costs the old notes; a link under the name is refused.
  ReplaceRules rules;
  rules.links = LinkRule::kRefuseLink;
  std::optional<FileReplacement> out;
  try {
    rules.in_place_size = bytes.size();
    out.emplace(path, rules);
  } catch (const EInOutError& e) {
    // A read-only file, a link, a directory, a missing folder; a full disk stays itself.
    if (e.Code() == kDiskFullWin) throw;
    throw EFCreateError(path);
  }
  out->Write(bytes);
  try {
    out->Commit();
  } catch (const EInOutError& e) {
    // Refused at the replacement itself rather than by a full disk.
    if (e.Code() == kAccessDenied) throw EFCreateError(path);
    throw;
  }
}

bool NotesFileRefused(const std::string& path) {
  if (path.empty()) return false;
  const PathStatus entry = EntryStatusOf(ResolveCase(path));
  return entry.kind != PathStatus::Kind::kMissing && !entry.IsRegularFile();
}

}  // namespace fnrx
