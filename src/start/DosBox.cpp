// SPDX-License-Identifier: GPL-3.0-or-later
#include "start/DosBox.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "dosfiles/DosNames.h"
#include "dosfiles/LauncherError.h"
#include "os/FileInfo.h"
#include "os/FolderTree.h"
#include "os/IOError.h"
#include "os/NameIndex.h"
#include "os/Paths.h"
#include "os/ProcessSpawn.h"
#include "start/ProgramStarter.h"
#include "start/StartPlan.h"

namespace fnrx {

const char kDosBoxUserConf[] = ".dosbox/dosbox-0.74-3.conf";
const char kNeedDosBox[] = "DOSBox is needed to start DOS programs; install the dosbox package";
const char kDosReportFile[] = "E:\\REPORT.TXT";
const char kDosReportHostName[] = "REPORT.TXT";
const char kNeedWine[] = "Wine is needed to start Windows programs; install the wine package";

namespace {

const char kTooLong[] = "The command line is too long for a DOS program: ";
const char kBadChar[] =
    "The parameters for a DOS program cannot hold the characters < > | or control characters";

// The longest host path tried as a file name (PATH_MAX), and the longest name (NAME_MAX).
constexpr std::size_t kMaxHostPath = 4096;
constexpr std::size_t kMaxHostName = 255;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDosNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsControl(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

// The components of host below root ("" root means "/"), or false when host is not below it.
bool ComponentsBelow(const std::string& host, const std::string& root,
                     std::vector<std::string>* parts) {
  const std::string prefix = root == "/" ? "/" : root + "/";
  if (host.size() <= prefix.size() || host.compare(0, prefix.size(), prefix) != 0) return false;
  parts->clear();
  std::size_t start = prefix.size();
  for (;;) {
    const std::size_t slash = host.find('/', start);
    parts->push_back(host.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// True when every component of the path below root is a plain 8.3 name that DOSBox shows as it
// is (no twin differing only in case beside it) and that DOS does not take for a device.
bool PlainBelow(const std::string& root, const std::vector<std::string>& parts, NameIndex& index) {
  std::string dir = root;
  for (const std::string& part : parts) {
    if (!IsPlainDosName(part) || IsDosDeviceName(part) || !index.OnlyEntryOfItsName(dir, part))
      return false;
    dir = (dir == "/" ? "" : dir) + "/" + part;
  }
  return true;
}

std::string JoinDos(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot + 1);
}

// Builds a DosRun: DOS paths for host files, aliases where needed.
class DosMapper {
 public:
  DosMapper(std::string root, NameIndex& index) : root_(std::move(root)), index_(index) {}

  // The DOS path of the existing host file host. relative: the file was named relative to the
  // working directory, so a plain path below it may stay relative.
  std::string PathOf(const std::string& host, bool relative) {
    std::vector<std::string> parts;
    if (ComponentsBelow(host, root_, &parts) && PlainBelow(root_, parts, index_))
      return relative ? JoinDos(parts) : "C:\\" + JoinDos(parts);
    return AliasOf(host, ExtractFileName(host));
  }

  // The DOS path of the program: below C: when its path is plain and names an executable,
  // otherwise an alias that ends in .EXE (the program has an MZ header) or .COM.
  std::string ProgramPathOf(const std::string& host) {
    std::vector<std::string> parts;
    const std::string name = ExtractFileName(host);
    const std::string ext = ExtensionOf(name);
    const bool runnable = ext == "EXE" || ext == "COM";
    if (runnable && ComponentsBelow(host, root_, &parts) && PlainBelow(root_, parts, index_))
      return "C:\\" + JoinDos(parts);
    std::string alias_name = name;
    if (!EqualIgnoringCase(ext, "EXE") && !EqualIgnoringCase(ext, "COM")) {
      const std::size_t dot = name.rfind('.');
      alias_name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".EXE";
    }
    return AliasOf(host, alias_name);
  }

  std::vector<std::pair<std::string, std::string>> TakeAliases() { return std::move(aliases_); }

 private:
  std::string AliasOf(const std::string& host, const std::string& name) {
    auto known = by_host_.find(host);
    if (known != by_host_.end()) return "D:\\" + known->second;
    const std::string alias = MakeDosAlias(name, taken_);
    taken_.insert(alias);
    by_host_[host] = alias;
    aliases_.emplace_back(alias, host);
    return "D:\\" + alias;
  }

  std::string root_;
  NameIndex& index_;
  std::set<std::string> taken_;
  std::map<std::string, std::string> by_host_;
  std::vector<std::pair<std::string, std::string>> aliases_;
};

}  // namespace

namespace {

// dir ends in a "." or ".." step ("/a/.", "/a/..", with or without a trailing separator).
bool EndsWithDots(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const std::size_t slash = d.rfind('/');
  const std::string last = slash == std::string::npos ? d : d.substr(slash + 1);
  return last == "." || last == "..";
}

}  // namespace

std::string FileNamedBy(const std::string& words, const std::string& root,
                        const std::vector<std::string>& will_exist, NameIndex* index) {
  if (words.empty() || words.size() > kMaxHostPath || words.find('\0') != std::string::npos)
    return std::string();
  // No file system takes a name longer than this: such a run names no file.
  const std::size_t slash = words.rfind(kPathSep);
  if (words.size() - (slash == std::string::npos ? 0 : slash + 1) > kMaxHostName)
    return std::string();
  // A bare name in a folder already spelled plainly (absolute, no "." or ".." step, no empty
  // one) is that folder and the name: no need to take the whole path apart for each run of
  // words a plan tries.
  const auto plain_folder = [](const std::string& dir) {
    return !dir.empty() && dir[0] == '/' && dir.find("//") == std::string::npos &&
           dir.find("/./") == std::string::npos && dir.find("/../") == std::string::npos &&
           !EndsWithDots(dir);
  };
  const std::string named =
      words[0] != '/' && words.find('/') == std::string::npos && words != "." && words != ".." &&
              plain_folder(root)
          ? IncludeTrailingSeparator(root) + words
          : ExpandFileName(words[0] == '/' ? words : IncludeTrailingSeparator(root) + words);
  if (index) {
    // Looked up in the listings read once for the plan: most runs name nothing, and cost
    // nothing but the look-up.
    const std::string path = index->RegularFile(named);
    if (!path.empty()) return path;
  } else {
    const std::string path = ResolveCase(named);
    if (StatusOf(path).IsRegularFile()) return path;
  }
  for (const std::string& later : will_exist)
    if (later == named) return named;
  return std::string();
}

FileRuns::FileRuns(const std::string& params, std::string root,
                   const std::vector<std::string>& will_exist, NameIndex& index)
    : params_(params),
      root_(std::move(root)),
      will_exist_(will_exist),
      index_(index),
      words_(WordsOf(params)),
      last_separator_(params.rfind(kPathSep)) {
  for (const std::string& later : will_exist) {
    const std::string name = ExtractFileName(later);
    later_names_.emplace_back(name.size(), NameIndex::NameHash(name));
  }
}

std::size_t FileRuns::LongestFrom(std::size_t first, std::string* file) {
  candidates_.clear();
  const std::size_t begin = words_[first].first;
  // The run's last name (after its last separator) as it grows: where it starts and its hash;
  // the listing of the folder it is in, asked for when a name first needs it.
  std::size_t name_from = begin;
  std::uint64_t hash = NameIndex::kNameHashStart;
  const NameIndex::Listing* listing = nullptr;
  std::size_t at = begin;
  for (std::size_t last = first; last < words_.size(); ++last) {
    const std::size_t end = words_[last].second;
    // FileNamedBy takes no run longer than a host path, and each further run is longer still.
    if (end - begin > kMaxHostPath) break;
    for (; at < end; ++at) {
      const char c = params_[at];
      if (c == kPathSep) {
        name_from = at + 1;
        hash = NameIndex::kNameHashStart;
        listing = nullptr;
      } else {
        hash = NameIndex::NameHashWith(hash, c);
      }
    }
    const std::size_t size = end - name_from;
    if (size > kMaxHostName) {
      // Too long a name for any file system: so are those of the longer runs, unless a later
      // word holds a separator.
      if (last_separator_ == std::string::npos || last_separator_ < end) break;
      continue;
    }
    // "", "." and "..": the path is not a folder and a name; FileNamedBy answers for them.
    const char* name = params_.data() + name_from;
    if (size == 0 || (name[0] == '.' && (size == 1 || (size == 2 && name[1] == '.')))) {
      candidates_.push_back(last);
      continue;
    }
    bool later = false;
    for (const auto& [later_size, later_hash] : later_names_)
      later = later || (later_size == size && later_hash == hash);
    if (later) {
      candidates_.push_back(last);
      continue;
    }
    if (!listing) {
      // The folder FileNamedBy looks the name up in: the run's folder part made whole as it
      // makes it (a bare name: root's).
      if (name_from == begin) {
        if (!root_listing_)
          root_listing_ = &index_.ListingOf(ExpandFileName(IncludeTrailingSeparator(root_)));
        listing = root_listing_;
      } else {
        const std::string folder = params_.substr(begin, name_from - begin);
        listing = &index_.ListingOf(ExpandFileName(
            folder[0] == kPathSep ? folder : IncludeTrailingSeparator(root_) + folder));
      }
    }
    if (listing->MayHold(size, hash)) candidates_.push_back(last);
  }
  for (auto last = candidates_.rbegin(); last != candidates_.rend(); ++last) {
    std::string found = FileNamedBy(params_.substr(begin, words_[*last].second - begin), root_,
                                    will_exist_, &index_);
    if (!found.empty()) {
      *file = std::move(found);
      return *last;
    }
  }
  return words_.size();
}

namespace {

std::string DoublePercent(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string QuotedHostPath(const std::string& path) {
  for (char c : path)
    if (c == '"' || IsControl(static_cast<unsigned char>(c)))
      throw ELauncherError("DOSBox cannot mount the folder " + path);
  return "\"" + DoublePercent(path) + "\"";
}

}  // namespace

// ---- the private folder ---------------------------------------------------------------------

void RemoveDosFolder(const char* path) {
  RemoveTree(path);
}

std::string DosTempBase(const std::string& tmpdir) {
  if (!tmpdir.empty() && tmpdir[0] == '/') {
    const std::string& base = tmpdir;
    bool usable = DirectoryExists(base);
    for (char c : base)
      if (c == '"' || IsControl(static_cast<unsigned char>(c))) usable = false;
    if (usable)
      return base.size() > 1 && base.back() == '/' ? base.substr(0, base.size() - 1) : base;
  }
  return "/tmp";
}

bool IsPlainDosName(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::size_t stem = dot == std::string::npos ? name.size() : dot;
  if (stem < 1 || stem > 8) return false;
  if (dot != std::string::npos) {
    const std::size_t ext = name.size() - dot - 1;
    if (ext < 1 || ext > 3) return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i)
    if (i != dot && !IsDosNameChar(name[i])) return false;
  return true;
}

std::string MakeDosAlias(const std::string& name, const std::set<std::string>& taken) {
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  auto keep = [](const std::string& part, std::size_t max) {
    std::string out;
    for (char c : part) {
      const char u = UpperAscii(c);
      if (IsDosNameChar(u) && out.size() < max) out += u;
    }
    return out;
  };
  std::string stem = keep(has_ext ? name.substr(0, dot) : name, 8);
  const std::string ext = has_ext ? keep(name.substr(dot + 1), 3) : std::string();
  if (stem.empty()) stem = "FILE";
  const std::string tail = ext.empty() ? std::string() : "." + ext;
  std::string alias = stem + tail;
  // A device's name would open the device, not the file: it is numbered like a taken one.
  for (unsigned long n = 2; taken.count(alias) != 0 || IsDosDeviceName(alias); ++n) {
    const std::string number = std::to_string(n);
    alias = stem.substr(0, 8 - number.size()) + number + tail;
  }
  return alias;
}

std::vector<std::pair<std::size_t, std::size_t>> WordsOf(const std::string& params) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < params.size();) {
    if (IsBlank(params[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < params.size() && !IsBlank(params[i])) ++i;
    words.emplace_back(begin, i);
  }
  return words;
}

DosRun PlanDosRun(const std::string& program, const std::string& params, const std::string& dir,
                  const std::vector<std::string>& will_exist, NameIndex* index) {
  NameIndex own_index;
  if (!index) index = &own_index;
  std::string root = ExpandFileName(dir);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  DosMapper mapper(root, *index);
  DosRun run;
  run.program = mapper.ProgramPathOf(ExpandFileName(program));

  FileRuns runs(params, root, will_exist, *index);
  const std::vector<std::pair<std::size_t, std::size_t>>& words = runs.Words();

  std::string out;
  std::size_t copied = 0;  // params before this position are in out
  for (std::size_t w = 0; w < words.size();) {
    const std::size_t begin = words[w].first;
    out.append(params, copied, begin - copied);
    std::string host;
    const std::size_t last = runs.LongestFrom(w, &host);
    if (last < words.size()) {
      out += mapper.PathOf(host, params[begin] != '/');
      copied = words[last].second;
      w = last + 1;
      continue;
    }
    const std::size_t end = words[w].second;
    for (std::size_t i = begin; i < end; ++i) {
      const char c = params[i];
      if (c == '<' || c == '>' || c == '|' || IsControl(static_cast<unsigned char>(c)))
        throw ELauncherError(kBadChar);
    }
    out.append(params, begin, end - begin);
    copied = end;
    ++w;
  }
  // Blanks between words were copied as they are; trailing blanks go, as DOSBox drops them.
  run.params = out;

  const std::size_t tail = run.params.empty() ? 0 : run.params.size() + 1;
  if (tail > kDosMaxTail)
    throw ELauncherError(kTooLong + std::to_string(tail) + " characters, DOS takes at most " +
                         std::to_string(kDosMaxTail));
  run.aliases = mapper.TakeAliases();
  return run;
}

std::string DosBoxConfig(const std::string& drive_c, const std::string& drive_d, const DosRun& run,
                         const std::string& report_dir, const DosNetworkPart& network) {
  std::string conf = network.config;
  conf += "[autoexec]\n@echo off\n";
  // What DOSBox says of a mount or a missing program appears in its window only; written into
  // the report folder it reaches the launcher.
  std::string report;
  if (!report_dir.empty()) {
    conf += std::string("mount ") + kDosReportDrive + " " + QuotedHostPath(report_dir) + "\n";
    report = std::string(" >> ") + kDosReportFile;
  }
  conf += "mount C " + QuotedHostPath(drive_c) + report + "\n";
  if (!run.aliases.empty()) conf += "mount D " + QuotedHostPath(drive_d) + report + "\n";
  conf += "C:\ncd \\\n";
  for (const std::string& line : network.before_program) {
    // One command each: nothing in it may end the line or redirect.
    for (char c : line)
      if (c == '<' || c == '>' || c == '|' || c == '%' || IsControl(static_cast<unsigned char>(c)))
        throw ELauncherError(kBadChar);
    conf += line + "\n";
  }
  if (!report.empty())
    conf += "if not exist " + DoublePercent(run.program) + " echo DOS cannot find the program " +
            DoublePercent(run.program) + report + "\n";
  conf += DoublePercent(run.program);
  if (!run.params.empty()) conf += " " + DoublePercent(run.params);
  conf += "\nexit\n";
  return conf;
}

std::string FindOnPath(const std::string& name, const std::string& path_list) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path_list.find(':', start);
    std::string entry = path_list.substr(start, colon == std::string::npos ? colon : colon - start);
    // Only absolute entries: a relative one would name another program in each directory.
    if (!entry.empty() && entry[0] == '/') {
      const std::string candidate = IncludeTrailingSeparator(entry) + name;
      if (IsExecutableRegularFile(candidate)) return candidate;
    }
    if (colon == std::string::npos) return std::string();
    start = colon + 1;
  }
}

}  // namespace fnrx
