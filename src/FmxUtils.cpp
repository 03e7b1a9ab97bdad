// SPDX-License-Identifier: GPL-3.0-or-later
#include "FmxUtils.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "os/FileHandle.h"
#include "os/FileReplace.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

constexpr std::size_t kCopyBufferSize = 8192;

// The copy of CopyToPath. The target is replaced by the rules of FileReplacement: a link
// under its name is replaced, never written through; anything but a regular file there is
// refused; the new file is complete (and synced where it replaces a file) before it takes the
// name, so a failed copy (a full disk) leaves an existing target as it was and creates none.
// durable: also a new target is synced, for a move that deletes its source right after.
void CopyFile(const std::string& source, const std::string& destination, bool durable) {
  std::string target = ExpandFileName(destination);
  // The separator is appended even after one that is already there; the path still works.
  if (HasAttributes(target, kAttrDirectory)) target += kPathSep + ExtractFileName(source);

  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);

  FileHandle in = FileHandle::OpenForReading(source);
  if (!in.IsOpen()) throw EFOpenError(source);

  // The copy keeps the source's permission bits (0777 of them), minus write permission for
  // others (0002), and is never read-only for its owner (0200: the map editor saves into it);
  // its owner is whoever copies.
  ReplaceRules rules;
  rules.mode = (in.PermissionBits() & 0777 & ~0002u) | 0200u;
  rules.keep_owner = false;
  rules.in_place_size = in.Size();
  rules.sync_new_file = durable;
  std::optional<FileReplacement> out;
  try {
    out.emplace(target, rules);
  } catch (const EInOutError& e) {
    if (e.Code() == kDiskFullWin) throw;
    throw EFCreateError(target);
  }
  // A file copied onto itself (under whatever spelling) would be lost; refused before a byte
  // is written.
  if (out->Replaces(in.Status())) throw EFCreateError(target);

  for (;;) {
    const std::ptrdiff_t n = in.Read(buffer.get(), kCopyBufferSize);
    if (n < 0) throw EInOutError(in.Error());
    if (n > 0) out->Write(buffer.get(), static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < kCopyBufferSize) break;
  }
  in.Close();
  out->Commit();
}

}  // namespace

bool HasAttributes(const std::string& path, int bits) {
  const int attr = FileGetAttr(path);
  return attr != -1 && (attr & bits) == bits;
}

void CopyToPath(const std::string& source, const std::string& destination) {
  CopyFile(source, destination, false);
}

void MoveToPath(const std::string& source, const std::string& destination) {
  const std::string target = ExpandFileName(destination);
  try {
    RenameFile(source, target);
    return;
  } catch (const EInOutError&) {
    // Not renamed (the target exists, another file system, ...): copy and delete instead.
  }
  if (HasAttributes(source, kAttrReadOnly)) throw EFCantMove(source);
  CopyFile(source, target, true);
  // Only reached after a complete copy. A source that cannot be deleted stays where it is;
  // the move still counts as done.
  DeleteFile(source);
}

void StartProgram(ProgramStarter& starter, const StartPlan& plan, Run& run) {
  starter.Start(plan, run);
}

}  // namespace fnrx
