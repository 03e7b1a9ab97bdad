// SPDX-License-Identifier: GPL-3.0-or-later
// Maps as players get them: an archive from a map site (.zip, .7z, .rar, .tar.*) or a bare .MAP
// file, read into memory and checked before anything of it is written anywhere.
//
// Archives come from strangers, so an archive is read whole, bounded in entries, in bytes and
// in time, and every entry is looked at before any is taken: one entry that tries to reach
// outside a folder (an absolute name, "..", a link), that is no plain file, whose name holds
// control characters or comes twice, that is larger than its header says, or that makes the
// archive unpack to far more than real maps do, refuses the whole archive. Encrypted entries
// are only named and skipped. libarchive reads the formats.
//
// What is taken: every .MAP entry, and the notes .TXT of the same base name in the same folder
// of the archive. Everything else is only named. A name is the entry's last component.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maps/MapFacts.h"

namespace fnrx {

struct ArchiveLimits {
  std::size_t max_entries = 10000;
  std::uint64_t max_map_size = 16ULL << 20;       // one .MAP entry, unpacked
  std::uint64_t max_unpacked_size = 64ULL << 20;  // the whole archive, unpacked
  std::uint64_t max_packed_size = 64ULL << 20;    // the archive file itself
  // Real archives of maps unpack to a few times their size; a bomb to hundreds or thousands
  // of times. Past ratio_floor unpacked bytes, more than max_ratio times the archive's own
  // size is refused.
  std::uint64_t max_ratio = 50;
  std::uint64_t ratio_floor = 2ULL << 20;
  // Notes larger than the memo takes are only named.
  std::uint64_t max_notes_size = 4ULL << 20;
  // Wall-clock bound of reading one archive, in milliseconds.
  std::uint64_t max_millis = 60000;
};

// What the DOS game makes of a map.
enum class MapVerdict {
  kLoads,        // the DOS game loads it
  kNewerEngine,  // a readable map the DOS game refuses (a later version, past its limits)
  kDamaged,      // no map a game reads (damaged, an older version, another game's)
};

struct ArchiveMap {
  std::string folder;  // the folder inside the archive ("" at its top), for the summary
  std::string name;    // the entry's last component, its bytes as the archive names it
  std::string bytes;
  MapFacts facts;
  MapVerdict verdict = MapVerdict::kDamaged;
  // Why the DOS game does not load it ("" for kLoads).
  std::string reason;
  bool has_notes = false;
  std::string notes_name;
  std::string notes_bytes;
};

struct MapSource {
  std::string path;  // the file as it was given
  // The whole source refused, and why; nothing of it is taken then.
  bool refused = false;
  std::string refusal;
  std::vector<ArchiveMap> maps;
  // Entries not taken, each "name" or "name (why)", in the archive's order.
  std::vector<std::string> left_out;
  // Encrypted entries, skipped.
  std::vector<std::string> encrypted;
};

// "loads in the DOS game", "needs a newer engine", "damaged".
const char* VerdictWords(MapVerdict verdict);

// Reads the file at path: an archive, or a bare .MAP file (taken with the notes file of its
// base name beside it). cancel, when given, is looked at between blocks; a cancelled read is
// refused ("Cancelled.").
MapSource ReadMapSource(const std::string& path, const ArchiveLimits& limits = ArchiveLimits(),
                        const std::atomic<bool>* cancel = nullptr);
// The same for an archive's bytes already in memory; label names it (the fuzz target, tests).
MapSource ReadMapArchive(const std::string& label, const std::string& bytes,
                         const ArchiveLimits& limits = ArchiveLimits(),
                         const std::atomic<bool>* cancel = nullptr);

// The verdict of a map's bytes, with its facts and the reason.
void JudgeMap(ArchiveMap* map);

// True when name ends in ".MAP" or ".TXT" respectively, without regard to ASCII case.
bool HasMapExtension(const std::string& name);
bool HasNotesExtension(const std::string& name);

}  // namespace fnrx
