// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and replacing files in folders the launcher does not trust. The game and maps
// folders hold files unpacked from strangers' archives: symbolic links to the player's own
// files, FIFOs, device nodes, huge sparse files. Every file the launcher reads is opened here,
// and every file it writes is replaced here, by one set of rules:
//
// Reading
//   A file is opened without blocking (a FIFO must never hang the launcher) and is read only
//   when it is a regular file; a link to a regular file is followed (a player's own organised
//   maps may be links).
//
// Replacing (FileReplacement)
//   Links     The name's directory entry is replaced: the new content goes into a scratch file
//             beside it that is renamed over the name, so a planted link is replaced, never
//             followed, and its target is never opened. A caller may refuse links instead
//             (notes). Only the settings file, which is the player's own and lives outside the
//             game and maps folders, follows a link (kFollowLink: dotfile managers keep it as
//             a link into their repository); that file alone is written through.
//   Kinds     Only a regular file is ever opened for writing. A directory, FIFO, device or
//             socket under the name is refused with "File access denied" (callers turn that
//             into "Cannot create file %s" where that is their error), and so is a regular
//             file without its owner's write permission, whoever runs the launcher.
//   Mode      A replaced regular file keeps its permission bits (and its owner and group, where
//             the writer may set them: root). A new file gets the bits its caller gives (a
//             copy: its source's, minus write permission for others) or 0666 minus the umask;
//             never wider than its source.
//   Names     The scratch file is hidden: "." + the name + ".fnrx-" + six letters or digits,
//             made with mkostemp. A name too long for that is cut so that the scratch name
//             stays within 255 bytes, and where the file system allows even less, the scratch
//             name is only ".fnrx-XXXXXX": a long name never makes a write fail. A caller may
//             give a fixed scratch name instead (a name its readers expect); what
//             is there is removed first and the new one is created exclusively, never followed.
//             Every scratch file is reported to the scratch journal (if one is set) when it
//             is made and when it is gone, so that the launcher's own record names it; after
//             a kill only scratch files that record names are removed, never a file merely
//             because of its name.
//   In place  Where the directory takes no new files but the file itself may be written, and
//             the caller knows the new content's size, the file is written in place. The space
//             is reserved first (fallocate, keeping the size), so a full disk fails before a
//             byte of the old file is touched; then the content is written from the start and
//             the file is cut to its new size. Only a failure of the disk itself half-way
//             (an I/O error, not a full disk) can leave such a file mixed.
//   fsync     The new content is synced before it takes the name, and the directory after
//             the rename, so a crash leaves either the old file or the whole new one. A copy
//             whose source stays may leave this out for a name no file had (a crash can then
//             lose only the copy); a file that replaces another is always synced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fnrx {

// Opens path (found without regard to case when no exact match exists) for reading, without
// blocking, and fills st. Returns the descriptor, or -1 with errno set: the open's own error,
// EISDIR for a directory, EACCES for anything else that is not a regular file.
int OpenRegularFile(const std::string& path, struct stat& st);

// What replacing a file does with a symbolic link under its name.
enum class LinkRule {
  kReplaceLink,  // the link is replaced by the new file; its target is never opened
  kRefuseLink,   // refused with "File access denied"
  kFollowLink,   // the file it points at is replaced and the link stays (the settings file)
};

struct ReplaceRules {
  LinkRule links = LinkRule::kReplaceLink;
  // Permission bits of the new file; unset: those of the regular file replaced, else 0666
  // minus the umask.
  std::optional<mode_t> mode;
  // The replaced regular file's owner and group are kept where the writer may set them.
  bool keep_owner = true;
  // The new content's size, when it is known before the first byte is written: allows the
  // in-place fallback (see above). Unset: a directory that takes no new files fails the write.
  std::optional<uint64_t> in_place_size;
  // A fixed scratch name in the same directory instead of a unique hidden one.
  std::string scratch_name;
  // Whether a file that takes a name no file had is synced too. A file that replaces another
  // is always synced (a crash must not leave an empty file where the old one was); a copy
  // whose source stays can leave it out, since a crash can then lose only the copy.
  bool sync_new_file = true;
  // Whether the scratch file is reported to the scratch journal (not for the journal's own
  // record, which would report itself).
  bool journal_scratch = true;
};

// Learns of every scratch file a FileReplacement makes and removes (or commits), so that a
// session that did not end leaves a list of exactly the scratch files it made.
class ScratchJournal {
 public:
  virtual ~ScratchJournal() = default;
  // path was created as a new scratch file; st is its status.
  virtual void ScratchMade(const std::string& path, const struct stat& st) = 0;
  // The scratch file path is gone (renamed into place, or removed).
  virtual void ScratchGone(const std::string& path) = 0;
};
// Sets the journal every FileReplacement reports to (nullptr: none), and returns the one set
// before. The journal must outlive its use.
ScratchJournal* SetScratchJournal(ScratchJournal* journal);

// One replacement of a file: created with the rules above, written, then committed. Until
// Commit() the old file is whole; destroying an uncommitted replacement removes its scratch
// file. Every failure raises the run time's I/O error.
class FileReplacement {
 public:
  FileReplacement(const std::string& path, const ReplaceRules& rules);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The name whose entry is replaced (after the case lookup, and the link for kFollowLink).
  const std::string& Path() const { return path_; }
  // True when the name held a regular file, which is this very file (same device and inode).
  bool Replaces(const struct stat& file) const;
  // True when the content is written into the old file itself (the in-place fallback).
  bool InPlace() const { return in_place_; }

  void Write(const char* data, std::size_t size);
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Syncs the content and puts it in place of the old file.
  void Commit();
  // Drops the replacement: the scratch file goes, the old file stays as it was.
  void Abandon();

 private:
  void OpenInPlace(const struct stat& existing, int create_error);

  std::string path_;
  std::string scratch_;  // the scratch file, or empty (in place, or committed)
  int fd_ = -1;
  bool in_place_ = false;
  bool has_existing_ = false;
  bool sync_new_file_ = true;
  bool journal_scratch_ = true;
  struct stat existing_ = {};
  uint64_t written_ = 0;
  std::optional<uint64_t> in_place_size_;
};

// Replaces path with bytes by the rules (the whole content known: the in-place fallback is
// allowed unless the rules say otherwise).
void ReplaceFileContent(const std::string& path, const std::string& bytes, ReplaceRules rules);

// True for the names of this launcher's scratch files (".NAME.fnrx-XXXXXX", ".fnrx-XXXXXX").
bool IsScratchName(const std::string& name);

}  // namespace fnrx
