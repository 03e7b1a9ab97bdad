// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the game's DOS programs through DOSBox (and Windows programs through Wine).
//
// A DOS program is run in DOSBox with the working directory as drive C: (current, C:\), the
// program and its arguments on one line of a generated [autoexec] section, and DOSBox ending
// when the program ends. Host files named in the parameters reach the program as DOS paths it
// can open and write back: plain 8.3 names inside C: as they are, everything else through a
// short upper-case alias (a symbolic link) on drive D:. Each start is prepared in a private
// temporary folder that a detached process removes after DOSBox has ended.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dosfiles/LauncherError.h"
#include "netplay/DosNetwork.h"
#include "os/NameIndex.h"

namespace fnrx {

// The longest command tail DOS takes (PSP offset 0x80), counting the blank that separates it
// from the program's name.
constexpr std::size_t kDosMaxTail = 126;

// The player's own DOSBox configuration, relative to the home folder.
extern const char kDosBoxUserConf[];

// True for a name DOS shows unchanged: 1 to 8 characters, optionally a dot and 1 to 3 more,
// only A-Z, 0-9, '_' and '-'.
bool IsPlainDosName(const std::string& name);

// A plain 8.3 name for the host file name name that is not in taken: upper case, characters
// DOS cannot show left out, the stem cut to 8 and the extension to 3 characters; a number at
// the end of the stem tells it apart from names already taken and from DOS devices (AUX.MAP
// becomes AUX2.MAP, as DOS would open the serial port for AUX.MAP).
std::string MakeDosAlias(const std::string& name, const std::set<std::string>& taken);

// What DOSBox is to run for one start.
struct DosRun {
  std::string program;  // the program's DOS path ("C:\DUKE3D.EXE", "D:\DUKE3D.EXE")
  std::string params;   // the parameters as the program receives them (after its name's blank)
  // Aliases on drive D:: the 8.3 name and the host file it stands for.
  std::vector<std::pair<std::string, std::string>> aliases;
};

// The blank-separated words of a parameter text, as [begin, end) positions in it.
std::vector<std::pair<std::size_t, std::size_t>> WordsOf(const std::string& params);

// Maps a DOS program (a host path) and its parameter text to what DOSBox runs, with dir (an
// existing directory) as C:. Where a run of blank-separated words names an existing host file
// (relative names are taken in dir), the longest such run is one path and is replaced by a DOS
// path to it. Raises ELauncherError when the result cannot be handed to DOS unchanged: a
// command tail longer than kDosMaxTail, or, outside file names, a character DOS reads as a
// redirection or pipe (< > |) or a control character.
// will_exist: host paths (expanded) of files that do not exist yet but will when the run
// starts (a map a command copies first); they count as existing regular files.
// index: the directories read so far for the same start (nullptr: an index of its own).
DosRun PlanDosRun(const std::string& program, const std::string& params, const std::string& dir,
                  const std::vector<std::string>& will_exist = {}, NameIndex* index = nullptr);

// The existing regular host file (case resolved) that the text words names, relative names
// taken in root, or one of will_exist; "" when it names none. A name not found as it is is
// looked for through index without regard to case (nullptr: its directory is read for it).
std::string FileNamedBy(const std::string& words, const std::string& root,
                        const std::vector<std::string>& will_exist = {},
                        NameIndex* index = nullptr);

// The runs of blank-separated words of one parameter text that name files, found as
// FileNamedBy finds them (relative names taken in root, will_exist counting, names looked up
// through index). A run's last name is kept as a hash while the run grows word by word and is
// checked against its folder's names read once; only a run whose name may be there (or among
// will_exist) is made into a path and handed to FileNamedBy, so the answer is FileNamedBy's.
class FileRuns {
 public:
  FileRuns(const std::string& params, std::string root, const std::vector<std::string>& will_exist,
           NameIndex& index);
  // The words of params (WordsOf).
  const std::vector<std::pair<std::size_t, std::size_t>>& Words() const { return words_; }
  // The last word of the longest run from words()[first] on that names a file (*file: the
  // file, as FileNamedBy gives it), or Words().size() when no run does.
  std::size_t LongestFrom(std::size_t first, std::string* file);

 private:
  const std::string& params_;
  std::string root_;
  const std::vector<std::string>& will_exist_;
  NameIndex& index_;
  std::vector<std::pair<std::size_t, std::size_t>> words_;
  std::size_t last_separator_;  // the position of params' last '/' (npos: none)
  std::vector<std::pair<std::size_t, std::uint64_t>> later_names_;  // size, hash of will_exist's
  const NameIndex::Listing* root_listing_ = nullptr;  // root's listing, once it is asked for
  std::vector<std::size_t> candidates_;               // runs that may name a file
};

// The drive of a run's report folder and the file the session's own lines write what went
// wrong into (a folder that could not be mounted, a program DOS does not find). Lines that
// other parts of the [autoexec] section append there (">> E:\REPORT.TXT") are shown as the
// run's failure, apart from the messages of a successful mount.
constexpr char kDosReportDrive = 'E';
extern const char kDosReportFile[];      // "E:\REPORT.TXT"
extern const char kDosReportHostName[];  // its name in the report folder: "REPORT.TXT"

// The configuration file DOSBox runs the start from: an [autoexec] section that mounts
// drive_c as C: and (when there are aliases) drive_d as D:, makes C:\ current, runs the program
// and ends DOSBox. Host paths are quoted and '%' is doubled for the batch reader. Raises
// ELauncherError for a path that cannot be written there (a double quote or a control char).
// With a report_dir, it is mounted as kDosReportDrive first, and the mounts and a missing
// program are reported into kDosReportFile. A network game's part adds its sections before
// [autoexec] and its lines before the program.
std::string DosBoxConfig(const std::string& drive_c, const std::string& drive_d, const DosRun& run,
                         const std::string& report_dir = std::string(),
                         const DosNetworkPart& network = DosNetworkPart{});
inline std::string DosBoxConfig(const std::string& drive_c, const std::string& drive_d,
                                const DosRun& run, const DosNetworkPart& network) {
  return DosBoxConfig(drive_c, drive_d, run, std::string(), network);
}

// The first executable regular file named name in the absolute directories of path_list (a
// PATH value); "" when there is none.
std::string FindOnPath(const std::string& name, const std::string& path_list);

// Where the private folders of DOS starts go: tmpdir (the value of $TMPDIR) when it is a usable
// absolute folder, else /tmp (no trailing separator).
std::string DosTempBase(const std::string& tmpdir);
// Removes a private folder (or any tree) at path without following links. Async-signal-safe.
void RemoveDosFolder(const char* path);

// Messages of the errors above.
extern const char kNeedDosBox[];
extern const char kNeedWine[];

}  // namespace fnrx
