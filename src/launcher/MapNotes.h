// SPDX-License-Identifier: GPL-3.0-or-later
// Where a map's notes live: beside the map, under its name with ".TXT" for its extension.
#pragma once

#include <string>

namespace fnrx {

// The path with its extension replaced by ".TXT": the last dot after the last separator or
// colon and everything after it are replaced; without such a dot ".TXT" is appended. An empty
// path (no map selected) gives ".TXT" itself, a relative name.
std::string NotesPathOf(const std::string& path);

}  // namespace fnrx
