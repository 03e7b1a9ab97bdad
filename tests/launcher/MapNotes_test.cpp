// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/MapNotes.h"

#include <gtest/gtest.h>

namespace fnrx {
namespace {

TEST(MapNotes, TheNotesPathReplacesTheMapsExtension) {
  struct Case {
    const char* path;
    const char* notes;
  } cases[] = {
      {"/maps/E1L1.MAP", "/maps/E1L1.TXT"},
      {"/maps/my.level.map", "/maps/my.level.TXT"},
      {"/maps.d/noext", "/maps.d/noext.TXT"},  // the dot of a directory does not count
      {"C:noext", "C:noext.TXT"},              // nor one before a colon
      {"a.b:c", "a.b:c.TXT"},
      {"", ".TXT"},
      {"/maps/.hidden", "/maps/.TXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(NotesPathOf(c.path), c.notes) << c.path;
}

}  // namespace
}  // namespace fnrx
