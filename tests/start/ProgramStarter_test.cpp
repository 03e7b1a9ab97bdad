// SPDX-License-Identifier: GPL-3.0-or-later
#include "start/ProgramStarter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace fnrx {
namespace {

using test::MakeDir;
using test::TempDir;
using test::WriteFile;

TEST(SplitCommandLine, FollowsTheWindowsStartUpRules) {
  struct Case {
    const char* params;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"-MAP /maps/E1L1.MAP", {"-MAP", "/maps/E1L1.MAP"}},
      {"  a\t\tb  ", {"a", "b"}},
      // A path with blanks and no quotes falls apart, as the game would see it.
      {"-MAP /My Maps/a.MAP", {"-MAP", "/My", "Maps/a.MAP"}},
      {R"("a b c" d e)", {"a b c", "d", "e"}},
      {R"(ab"c d"e)", {"abc de"}},
      {R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
      {R"(a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}},
      {R"(a\\\"b c d)", {"a\\\"b", "c", "d"}},
      {R"(a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}},
      {R"(a"b"" c d)", {"ab\" c d"}},
      {R"("" x "")", {"", "x", ""}},
      {R"("unterminated quote)", {"unterminated quote"}},
      {R"(trailing\)", {"trailing\\"}},
      {"semi;colon $(cmd) `x` 'q' a|b&c", {"semi;colon", "$(cmd)", "`x`", "'q'", "a|b&c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.params), c.args) << "params: " << c.params;
  }
}

TEST(ClassifyProgram, TellsKindsByHeaderAndExecuteBit) {
  TempDir tmp;
  MakeDir(tmp / "dir");
  // An MZ header whose new-header offset (0x3C) points at a signature.
  auto mz = [](const std::string& signature, char relocations) {
    std::string h(0x80, '\0');
    h[0] = 'M';
    h[1] = 'Z';
    h[0x18] = relocations;
    h[0x3C] = 0x40;
    h.replace(0x40, signature.size(), signature);
    return h;
  };
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    ProgramKind expected;
  };
  const Case cases[] = {
      {"ELF", "\177ELF\002\001\001", 0755, ProgramKind::kNative},
      {"SCRIPT", "#!/bin/sh\nexit 0\n", 0755, ProgramKind::kNative},
      {"NOEXEC.SH", "#!/bin/sh\nexit 0\n", 0644, ProgramKind::kUnknown},
      {"TEXT", "just text\n", 0755, ProgramKind::kUnknown},
      {"EMPTY", "", 0755, ProgramKind::kUnknown},
      {"DOS.EXE", "MZ\x90\x00\x03", 0644, ProgramKind::kDos},
      {"DOSX.EXE", mz("MZ", 0x1C), 0755, ProgramKind::kDos},  // old header: offset meaningless
      {"DOS4GW.EXE", mz("LE", 0x40), 0755, ProgramKind::kDos},
      {"WIN32.EXE", mz(std::string("PE\0\0", 4), 0x40), 0644, ProgramKind::kWindows},
      {"WIN16.EXE", mz("NE", 0x40), 0644, ProgramKind::kWindows},
  };
  for (const Case& c : cases) WriteFile(tmp / c.name, c.bytes, c.mode);
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyProgram(tmp / c.name), c.expected) << c.name;
  }
  EXPECT_EQ(ClassifyProgram(tmp / "win32.exe"), ProgramKind::kWindows);  // case-insensitive
  EXPECT_EQ(ClassifyProgram(tmp / "MISSING.EXE"), ProgramKind::kMissing);
  EXPECT_EQ(ClassifyProgram(tmp / "dir"), ProgramKind::kUnknown);
}

}  // namespace
}  // namespace fnrx
