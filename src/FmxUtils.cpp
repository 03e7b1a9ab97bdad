#include "FmxUtils.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/FileHandle.h"
#include "platform/Paths.h"
#include "platform/ProgramStarter.h"

namespace fnrx {

namespace {

constexpr std::size_t kCopyBufferSize = 8192;

// The copy of CopyToPath, with the target already expanded. sync: push the target's data to
// the disk before the copy counts as done (a move deletes its source right after).
void CopyFile(const std::string& source, const std::string& destination, bool sync) {
  std::string target = ExpandFileName(destination);
  // The separator is appended even after one that is already there; the path still works.
  if (HasAttributes(target, kAttrDirectory)) target += kPathSep + ExtractFileName(source);

  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);

  FileHandle in = FileHandle::OpenForReading(source);
  if (!in.IsOpen()) throw EFOpenError(source);

  FileHandle out = FileHandle::OpenForWriting(target);
  if (!out.IsOpen()) throw EFCreateError(target);
  // A file copied onto itself (under whatever spelling) would be emptied and lost; the target
  // is opened without truncating so that this can be refused first.
  if (out.SameFileAs(in)) throw EFCreateError(target);

  // An existing file keeps its old content until the copy is complete: the data go into a
  // scratch file beside it that takes its place in one rename. (A map moved back from the
  // editor onto a full disk thus leaves the old map as it was.) A file this copy created, or
  // a special file, is written directly.
  std::string replaced;
  if (!out.Created() && out.IsRegularFile()) {
    char* real = ::realpath(out.Path().c_str(), nullptr);
    replaced = real ? real : out.Path();
    std::free(real);
    FileHandle scratch = FileHandle::CreateScratchBeside(replaced);
    if (scratch.IsOpen()) {
      out.Close();
      out = std::move(scratch);
    } else {
      // A directory that takes no new files: the file is written in place after all.
      replaced.clear();
      if (!out.Truncate()) throw EInOutError(out.Error());
    }
  }

  // A copy that did not complete must not count as done: its partial target goes (only the
  // regular file this copy created) and the error is shown.
  auto fail = [&out](int code) {
    out.Close();
    out.RemoveOwnFile();
    throw EInOutError(code);
  };

  for (;;) {
    std::ptrdiff_t n = in.Read(buffer.get(), kCopyBufferSize);
    if (n < 0) fail(in.Error());
    if (n > 0 && !out.WriteAll(buffer.get(), static_cast<std::size_t>(n))) fail(out.Error());
    if (static_cast<std::size_t>(n) < kCopyBufferSize) break;
  }
  if (sync && !out.Sync()) fail(out.Error());
  if (!out.Close()) fail(out.Error());
  in.Close();
  if (!replaced.empty()) {
    try {
      ReplaceWithFinishedFile(out.Path(), replaced);
    } catch (...) {
      out.RemoveOwnFile();
      throw;
    }
  }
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

void StartProgram(const std::string& file, const std::string& parameters,
                  const std::string& directory, int show_state) {
  CurrentProgramStarter().Start(file, parameters, directory, show_state);
}

}  // namespace fnrx
