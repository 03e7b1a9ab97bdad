// SPDX-License-Identifier: GPL-3.0-or-later
// Archives of maps on arbitrary bytes, through the path every added map takes: libarchive
// reads the bytes as a zip, 7z, rar or tar (plain or compressed), the entries are checked and
// the maps read by the map reader, and the summary is made from what was taken.
//
// Properties:
// - Reading never crashes and stays within its bounds (the sanitizers and the memory limit
//   watch that); a refused source takes nothing and says why.
// - Every name taken is a last component: no separator, no control character, not "..".
// - Each map is no larger than the map limit; notes only beside a map.
// - A map's verdict agrees with its facts: it loads in the DOS game exactly when the reader
//   finds no refusal.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "launcher/AddMaps.h"
#include "maps/MapArchive.h"

namespace {

void CheckName(const std::string& name) {
  FNRX_CHECK(!name.empty(), name);
  FNRX_CHECK(name != "." && name != "..", name);
  for (unsigned char c : name) {
    FNRX_CHECK(c != '/' && c != '\\', name);
    FNRX_CHECK(c >= 0x20 && c != 0x7f, name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fnrx::ArchiveLimits limits;
  // Small bounds keep each input quick; the checks are the same at any size.
  limits.max_unpacked_size = 4u << 20;
  limits.max_map_size = 2u << 20;
  limits.max_millis = 5000;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const fnrx::MapSource source = fnrx::ReadMapArchive("fuzz.bin", bytes, limits);
  if (source.refused) {
    FNRX_CHECK(source.maps.empty(), source.refusal);
    FNRX_CHECK(!source.refusal.empty(), "");
  }
  for (const fnrx::ArchiveMap& m : source.maps) {
    CheckName(m.name);
    FNRX_CHECK(m.bytes.size() <= limits.max_map_size, m.name);
    if (m.has_notes) CheckName(m.notes_name);
    FNRX_CHECK((m.verdict == fnrx::MapVerdict::kLoads) == m.facts.dos_refusal.empty(), m.name);
  }
  // The summary of adding them to a folder that does not exist (nothing can be written).
  std::vector<fnrx::MapSource> sources{source};
  const fnrx::AddPlan plan = fnrx::PlanAddMaps("/nonexistent/fnrx-fuzz/", std::move(sources));
  const std::vector<std::string> lines = fnrx::SummaryLines(plan);
  FNRX_CHECK(!lines.empty(), "");
  return 0;
}
