// SPDX-License-Identifier: GPL-3.0-or-later
#include "maps/MapInfoCommand.h"

#include "maps/MapFacts.h"
#include "maps/MapFactsText.h"
#include "maps/MapReader.h"

namespace fnrx {

int MapInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::size_t first = 0;
  if (!args.empty() && args[0] == "--json") {
    json = true;
    first = 1;
  }
  // "--" ends the options, so that a map named like one can still be asked about.
  if (first < args.size() && args[first] == "--") ++first;
  if (first >= args.size()) {
    err << "usage: fnrx32 --map-info [--json] FILE...\n";
    return 2;
  }
  std::vector<FileFacts> all;
  bool all_load = true;
  for (std::size_t i = first; i < args.size(); ++i) {
    FileFacts ff{args[i], ReadMapFacts(args[i])};
    all_load = all_load && ff.facts.dos_refusal.empty();
    if (json) {
      all.push_back(std::move(ff));
    } else {
      if (i > first) out << "\n";
      out << FactsText(ff.file, ff.facts);
    }
  }
  if (json) out << FactsJson(all);
  out.flush();
  return all_load ? 0 : 1;
}

}  // namespace fnrx
