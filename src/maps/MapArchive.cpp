// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "os/FileInfo.h"
#include "os/Paths.h"

namespace fnrx {

namespace {

// Counted in bytes, not characters. A name of exactly 255 passes and one of 256 refuses the whole
// archive.
constexpr std::size_t kTakenNameLimit = 255;

// ext must be given in folded form, as ".map" is. The name must be longer than ext, so "a.map"
// matches and a bare ".map" does not.
bool EndsWithFolded(const std::string& name, const char* ext) {
  const std::string e = ext;
  return name.size() > e.size() && FoldAsciiCase(name.substr(name.size() - e.size())) == e;
}

// The shift drops any fraction: 16777216 bytes give "16 MiB", and 1572864 (one and a half) give "1
// MiB".
std::string Mib(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// Names are shown between quotes; a name holding control characters is never printed raw.
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  // The byte is taken as unsigned because a signed one from 0x80 up would be negative and pass the
  // test below 0x20, turning every UTF-8 letter into escapes. As an example, 0x1B comes out as
  // \x1B.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A control character: C0, DEL, or C1 written in UTF-8 (U+0080 to U+009F).
bool HasControlCharacter(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto d = static_cast<unsigned char>(name[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

// The components of an entry's name; archives written on DOS and Windows separate them by
// backslashes too. Empty components and "." are dropped.
std::vector<std::string> Components(const std::string& name) {
  // "a\./b//c.map" gives "a", "b" and "c.map". A ".." is kept as a component, so that Run can
  // refuse the entry for it.
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty() && part != ".") parts.push_back(part);
  return parts;
}

// Run asks this of the raw name before splitting it, because Components drops the empty part
// before a leading separator and "/x.map" would then look like "x.map".
bool IsAbsolute(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  // A drive letter ("C:").
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Joins the first count components with "/", whatever separators the archive used. count must not
// exceed parts.size(); 0 gives "", the folder of an entry at the archive's top.
std::string Join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// The stem of a name: all before its last dot.
std::string Stem(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The reading thread's character set is UTF-8 while an archive is read, so that libarchive
// hands every entry name over as UTF-8 (a zip's names without its UTF-8 flag decoded from code
// page 437 by glibc's iconv, as the launcher decodes every DOS text), whatever the process's
// locale. Only this thread's locale changes.
class Utf8Thread {
 public:
  Utf8Thread() {
    // When the locale cannot be made, locale_ stays null, the thread keeps the locale it had and
    // the destructor has nothing to undo.
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (locale_) old_ = uselocale(locale_);
  }
  ~Utf8Thread() {
    if (!locale_) return;
    // The old locale goes back first, since a locale must not be freed while a thread still uses
    // it.
    uselocale(old_);
    freelocale(locale_);
  }
  // A copy would restore and free the same locale a second time.
  Utf8Thread(const Utf8Thread&) = delete;
  Utf8Thread& operator=(const Utf8Thread&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
  locale_t old_ = static_cast<locale_t>(nullptr);
};

// Lets unique_ptr release the reader on each of Run's many early returns; archive_read_free also
// closes an archive that is still open.
struct ArchiveCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// A file kept from the archive but not yet taken: a map, or notes when is_map is false. These wait
// until the last entry has been read, because a later entry can still refuse everything and notes
// may come before their map.
struct Pending {
  std::string folder;
  std::string name;
  std::string bytes;
  bool is_map;
};

// Good for one Run, which moves result_ out at its end. The bytes and limits are held by reference
// and libarchive reads straight from the bytes, so both must outlive the reader.
class Reader {
 public:
  Reader(const std::string& label, const std::string& bytes, const ArchiveLimits& limits,
         const std::atomic<bool>* cancel)
      : bytes_(bytes), limits_(limits), cancel_(cancel) {
    result_.path = label;
    start_ = std::chrono::steady_clock::now();
  }

  // Works in two stages. The loop reads and checks every entry, setting maps and notes aside in
  // pending; only after the end of the archive are names compared, maps judged and notes matched.
  // A refusal at any point returns a fresh result, so nothing half gathered gets out.
  MapSource Run() {
    if (bytes_.size() > limits_.max_packed_size)
      return Refuse("The archive is larger than " + Mib(limits_.max_packed_size) + ".");
    // Declared before the archive so that it is destroyed after it: libarchive is done before the
    // thread's old locale returns.
    const Utf8Thread utf8;
    std::unique_ptr<struct archive, ArchiveCloser> a(archive_read_new());
    if (!a) return Refuse("Out of memory.");
    // The formats map sites use, and the compressions of a .tar; only filters compiled into
    // libarchive (none that would start another program).
    archive_read_support_format_zip(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_bzip2(a.get());
    archive_read_support_filter_xz(a.get());
    archive_read_support_filter_lzma(a.get());
    archive_read_support_filter_zstd(a.get());
    // A zip entry without the UTF-8 flag names itself in code page 437.
    archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP437");
    if (archive_read_open_memory(a.get(), bytes_.data(), bytes_.size()) != ARCHIVE_OK)
      return Refuse(Damaged(a.get()));

    std::size_t entries = 0;
    // unpacked counts what the data blocks really reach, announced what the headers claim. Both
    // are held to the same limit, so a large claim is refused before its data is unpacked, and
    // data beyond the claims is still caught.
    std::uint64_t unpacked = 0;
    std::uint64_t announced = 0;
    std::map<std::string, bool> seen;  // folded full names of files
    std::vector<Pending> pending;
    for (;;) {
      // Asked for each entry as well as for each block, since folders and empty files have no
      // blocks to stop at.
      if (Stopped()) return Refuse(stop_reason_);
      struct archive_entry* entry = nullptr;
      const int r = archive_read_next_header(a.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      // Anything but a clean header refuses the archive, libarchive's warnings included.
      if (r != ARCHIVE_OK) return Refuse(Damaged(a.get()));
      // Folders and encrypted entries count too. With the default limit the 10000th entry passes
      // and the 10001st is refused.
      if (++entries > limits_.max_entries)
        return Refuse("The archive holds more than " + std::to_string(limits_.max_entries) +
                      " entries.");
      // The UTF-8 form is null when the name cannot be converted; the name's bytes as libarchive
      // holds them serve then.
      const char* raw = archive_entry_pathname_utf8(entry);
      if (!raw) raw = archive_entry_pathname(entry);
      const std::string name = raw ? raw : "";
      if (name.empty()) return Refuse("An entry has no name.");
      if (HasControlCharacter(name))
        return Refuse("The entry " + Quoted(name) + " has control characters in its name.");
      if (IsAbsolute(name))
        return Refuse("The entry " + Quoted(name) + " names a place outside any folder.");
      const std::vector<std::string> parts = Components(name);
      // Whole components are compared, so "a..b" passes while "a\..\b" is refused.
      for (const std::string& p : parts)
        if (p == "..")
          return Refuse("The entry " + Quoted(name) + " reaches outside its folder (\"..\").");
      // A name such as "./" leaves no component, and parts.back() and parts.size() - 1 below need
      // at least one.
      if (parts.empty()) return Refuse("The entry " + Quoted(name) + " has no name.");
      const std::string last = parts.back();
      const std::string folder = Join(parts, parts.size() - 1);

      const mode_t type = archive_entry_filetype(entry);
      // Tested apart from the type, because libarchive has no file type for a hard link.
      if (archive_entry_hardlink(entry))
        return Refuse("The entry " + Quoted(name) + " is a hard link.");
      if (type == AE_IFLNK || archive_entry_symlink(entry))
        return Refuse("The entry " + Quoted(name) + " is a symbolic link.");
      if (type == AE_IFDIR) {
        if (HasMapExtension(last) || HasNotesExtension(last))
          return Refuse("The entry " + Quoted(name) + " is a folder named like a map.");
        continue;
      }
      if (type != AE_IFREG)
        return Refuse("The entry " + Quoted(name) + " is a device, FIFO or socket.");

      // The key is folded and uses one separator, so "Pack/E1.MAP" and "pack\e1.map" count as the
      // same file.
      const std::string full = FoldAsciiCase(Join(parts, parts.size()));
      if (!seen.emplace(full, true).second)
        return Refuse("The entry " + Quoted(name) + " appears twice.");

      const bool is_map = HasMapExtension(last);
      const bool is_notes = HasNotesExtension(last);
      // An entry that states no size counts as 0 in the checks before its data; the map and total
      // limits are applied again to the bytes as they are read.
      const bool has_size = archive_entry_size_is_set(entry) != 0;
      const std::uint64_t size =
          has_size ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)))
                   : 0;
      if (is_map && size > limits_.max_map_size)
        return Refuse("The map " + Quoted(name) + " is larger than " + Mib(limits_.max_map_size) +
                      ".");
      announced += size;
      if (announced > limits_.max_unpacked_size)
        return Refuse("The archive unpacks to more than " + Mib(limits_.max_unpacked_size) + ".");

      // The data is never asked for, so libarchive passes over it at the next header. The entry's
      // name and stated size have already been checked and counted.
      if (archive_entry_is_encrypted(entry)) {
        result_.encrypted.push_back(Join(parts, parts.size()));
        continue;
      }

      // Every entry's data is read (and checked by libarchive), taken or not: a damaged or
      // lying entry anywhere refuses the archive.
      const bool keep = is_map || (is_notes && size <= limits_.max_notes_size);
      std::string data;
      // The furthest end any block has reached, not a sum of block sizes, so that holes between
      // blocks are included.
      std::uint64_t got = 0;
      bool skipped = false;
      for (;;) {
        if (Stopped()) return Refuse(stop_reason_);
        const void* block = nullptr;
        size_t block_size = 0;
        la_int64_t offset = 0;
        // The block is libarchive's own memory and holds only until the next call, so kept bytes
        // are copied out of it below.
        const int d = archive_read_data_block(a.get(), &block, &block_size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d != ARCHIVE_OK) {
          // An encrypted entry libarchive learns of only at its data.
          if (archive_read_has_encrypted_entries(a.get()) > 0 &&
              archive_entry_is_encrypted(entry)) {
            result_.encrypted.push_back(Join(parts, parts.size()));
            skipped = true;
            break;
          }
          return Refuse("The entry " + Quoted(name) + " is damaged" + Detail(a.get()) + ".");
        }
        // A sparse entry's holes count as unpacked bytes too.
        const std::uint64_t end =
            static_cast<std::uint64_t>(std::max<la_int64_t>(0, offset)) + block_size;
        // An end before the last one means the blocks run backwards; it is refused here because
        // end - got below is unsigned and would wrap.
        if (end > limits_.max_unpacked_size || end < got)
          return Refuse("The entry " + Quoted(name) + " is damaged.");
        unpacked += end - got;
        got = end;
        if (has_size && got > size)
          return Refuse("The entry " + Quoted(name) + " is larger than its header says.");
        if (is_map && got > limits_.max_map_size)
          return Refuse("The map " + Quoted(name) + " is larger than " + Mib(limits_.max_map_size) +
                        ".");
        if (unpacked > limits_.max_unpacked_size)
          return Refuse("The archive unpacks to more than " + Mib(limits_.max_unpacked_size) + ".");
        // Dividing avoids a product that could overflow. For an archive of 100000 bytes and a
        // ratio of 50, 5000049 unpacked bytes still pass and 5000050 are refused.
        if (unpacked > limits_.ratio_floor && unpacked / limits_.max_ratio > bytes_.size())
          return Refuse("The archive unpacks to far more than archives of maps do (a bomb).");
        if (keep) {
          // Fills a hole before the block with zeros. If the first block has 512 bytes at offset
          // 4096, got is 4608: data grows to 4096 zeros and the block follows.
          if (data.size() < got - block_size) data.resize(got - block_size, '\0');
          data.append(static_cast<const char*>(block), block_size);
        }
      }
      // Only named as encrypted: what was read of it is dropped and it must not reach pending or
      // left_out.
      if (skipped) continue;
      if (has_size && got < size) {
        // A sparse entry may end in a hole.
        unpacked += size - got;
        if (keep) data.resize(static_cast<std::size_t>(size), '\0');
      }
      if (keep) {
        pending.push_back({folder, last, std::move(data), is_map});
      } else {
        result_.left_out.push_back(Join(parts, parts.size()) +
                                   (is_notes ? " (larger than the notes take)" : ""));
      }
    }

    // Two files the maps folder would receive under one name cannot both be taken as named.
    std::map<std::string, std::string> taken;  // folded last name -> full name
    for (const Pending& p : pending) {
      if (!p.is_map) continue;
      // Only the last component counts here, so "a/E1.MAP" and "b/e1.map", which passed the check
      // on full names, collide.
      const std::string key = FoldAsciiCase(p.name);
      const std::string full = p.folder.empty() ? p.name : p.folder + "/" + p.name;
      if (!taken.emplace(key, full).second)
        return Refuse("Two maps are named " + Quoted(p.name) + " (" + Quoted(taken[key]) + " and " +
                      Quoted(full) + ").");
      if (p.name.size() > kTakenNameLimit)
        return Refuse("The map " + Quoted(full) + " has a name too long for a folder.");
    }
    // Each map with its notes: the .TXT of its base name in its folder.
    std::map<std::string, std::size_t> by_stem;  // folded folder/stem of each map
    for (const Pending& p : pending)
      if (p.is_map) {
        // The index is noted before the push, so it is the one this map will get. Since full names
        // are unique, no two maps share a key: "pack/E1.MAP" gives "pack/e1", and so does
        // "pack/E1.txt".
        by_stem[FoldAsciiCase(p.folder + "/" + Stem(p.name))] = result_.maps.size();
        ArchiveMap m;
        m.folder = p.folder;
        m.name = p.name;
        m.bytes = p.bytes;
        JudgeMap(&m);
        result_.maps.push_back(std::move(m));
      }
    // A second pass, because by_stem must know every map before notes can be called unmatched.
    // Unique full names also mean that a map gets at most one notes file.
    for (Pending& p : pending) {
      if (p.is_map) continue;
      const auto it = by_stem.find(FoldAsciiCase(p.folder + "/" + Stem(p.name)));
      if (it == by_stem.end()) {
        result_.left_out.push_back(p.folder.empty() ? p.name : p.folder + "/" + p.name);
        continue;
      }
      ArchiveMap& m = result_.maps[it->second];
      m.has_notes = true;
      m.notes_name = p.name;
      m.notes_bytes = std::move(p.bytes);
    }
    return std::move(result_);
  }

 private:
  // Carries over only the path; maps, left_out and encrypted of a refused archive stay empty.
  MapSource Refuse(const std::string& why) {
    MapSource refused;
    refused.path = result_.path;
    refused.refused = true;
    refused.refusal = why;
    return refused;
  }

  // libarchive's own words, in parentheses.
  static std::string Detail(struct archive* a) {
    // The words may repeat bytes from the archive, so they go through Quoted for its escapes, and
    // the quotes it adds are then cut off. No message gives an empty string.
    const char* e = archive_error_string(a);
    std::string words = e ? e : "";
    while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
    if (words.empty()) return std::string();
    const std::string quoted = Quoted(words);
    return " (" + quoted.substr(1, quoted.size() - 2) + ")";
  }
  std::string Damaged(struct archive* a) {
    return "The archive is damaged or not an archive" + Detail(a) + ".";
  }

  // Leaves the reason in stop_reason_ when true, for the caller to hand to Refuse. The steady
  // clock keeps a change of the system's time from ending or stretching the limit.
  bool Stopped() {
    if (cancel_ && cancel_->load()) {
      stop_reason_ = "Cancelled.";
      return true;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    if (static_cast<std::uint64_t>(spent.count()) > limits_.max_millis) {
      stop_reason_ = "Reading the archive took too long.";
      return true;
    }
    return false;
  }

  const std::string& bytes_;
  const ArchiveLimits& limits_;
  // May be null, which means the read cannot be cancelled. It is atomic so that another thread can
  // set it during Run.
  const std::atomic<bool>* cancel_;
  std::chrono::steady_clock::time_point start_;
  std::string stop_reason_;
  MapSource result_;
};

// Splits at "/" only, unlike Components: this is a path on this system, where a backslash is part
// of the name.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char* VerdictWords(MapVerdict verdict) {
  switch (verdict) {
    case MapVerdict::kLoads:
      return "loads in the DOS game";
    case MapVerdict::kNewerEngine:
      return "needs a newer engine";
    case MapVerdict::kDamaged:
      break;
  }
  return "damaged";
}

bool HasMapExtension(const std::string& name) {
  return EndsWithFolded(name, ".map");
}
bool HasNotesExtension(const std::string& name) {
  return EndsWithFolded(name, ".txt");
}

// Needs map->bytes filled in and sets facts, verdict and reason from them. The records refer to
// those bytes, so they must stay in place during the call.
void JudgeMap(ArchiveMap* map) {
  const auto* data = reinterpret_cast<const unsigned char*>(map->bytes.data());
  MapRecords records;
  const MapData checked = CheckMapLayout(data, map->bytes.size(), &records);
  map->facts = checked.kind == MapKind::kMap ? FactsOf(checked, records) : FactsOf(checked);
  // The kind is taken from the facts, not from the layout check: FactsOf also checks the indices
  // between records and can still turn a map with a sound layout into a damaged one.
  if (map->facts.kind != MapKind::kMap) {
    map->verdict = MapVerdict::kDamaged;
    map->reason = !map->facts.problem.empty() ? map->facts.problem : map->facts.dos_refusal;
  } else if (!map->facts.dos_refusal.empty()) {
    map->verdict = MapVerdict::kNewerEngine;
    map->reason = map->facts.dos_refusal;
  } else {
    map->verdict = MapVerdict::kLoads;
    map->reason.clear();
  }
}

MapSource ReadMapArchive(const std::string& label, const std::string& bytes,
                         const ArchiveLimits& limits, const std::atomic<bool>* cancel) {
  return Reader(label, bytes, limits, cancel).Run();
}

// The extension alone decides: a name ending in ".MAP" is read as a bare map, anything else as an
// archive. A damaged bare map is not refused but returned with its verdict.
MapSource ReadMapSource(const std::string& path, const ArchiveLimits& limits,
                        const std::atomic<bool>* cancel) {
  MapSource source;
  source.path = path;
  const std::string name = BaseName(path);
  std::uint64_t size = 0;
  const PathStatus status = StatusOf(path);
  if (!status.IsRegularFile()) {
    source.refused = true;
    source.refusal = status.kind == PathStatus::Kind::kMissing ? "There is no such file."
                                                               : "This is not a file.";
    return source;
  }
  size = status.size;
  if (HasMapExtension(name)) {
    if (size > limits.max_map_size) {
      source.refused = true;
      source.refusal = "The map is larger than " + Mib(limits.max_map_size) + ".";
      return source;
    }
    ArchiveMap m;
    m.name = name;
    // The file can change after StatusOf, so the limit goes along with the read as well.
    if (!ReadSmallRegularFile(path, static_cast<std::size_t>(limits.max_map_size), &m.bytes)) {
      source.refused = true;
      source.refusal = "The file cannot be read.";
      return source;
    }
    JudgeMap(&m);
    // Its notes beside it, found as the launcher finds a map's notes.
    const std::string notes_path = path.substr(0, path.size() - 4) + ".TXT";
    // Cutting four characters is sound because HasMapExtension has matched: "maps/E1.map" looks
    // for "maps/E1.TXT". Notes that are missing, unreadable or too large leave the map taken
    // without them.
    const FoundFile notes = FindFile(notes_path);
    if (notes.exists &&
        ReadSmallRegularFile(notes.path, static_cast<std::size_t>(limits.max_notes_size),
                             &m.notes_bytes)) {
      m.has_notes = true;
      m.notes_name = BaseName(notes.path);
    }
    source.maps.push_back(std::move(m));
    return source;
  }
  // Run makes the same check on the bytes; made here, it spares reading an oversized file into
  // memory.
  if (size > limits.max_packed_size) {
    source.refused = true;
    source.refusal = "The archive is larger than " + Mib(limits.max_packed_size) + ".";
    return source;
  }
  std::string bytes;
  if (!ReadSmallRegularFile(path, static_cast<std::size_t>(limits.max_packed_size), &bytes)) {
    source.refused = true;
    source.refusal = "The file cannot be read.";
    return source;
  }
  return ReadMapArchive(path, bytes, limits, cancel);
}

}  // namespace fnrx
