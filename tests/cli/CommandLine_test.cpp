// SPDX-License-Identifier: GPL-3.0-or-later
// The options answered before any window exists: which lines open the window, which print
// the help or the version, and which are refused with a pointer to --help.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fnrx {
namespace {

struct Answer {
  int status;
  std::string out, err;
};

Answer Answered(std::vector<const char*> args) {
  args.insert(args.begin(), "fnrx32");
  std::ostringstream out, err;
  const int status = AnswerEarlyOptions(static_cast<int>(args.size()), args.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, LinesThatOpenTheWindow) {
  const std::vector<std::vector<const char*>> lines = {
      {},
      {"-style", "fusion"},
      {"--style=Fusion"},
      {"-platform", "offscreen", "-display", ":1"},
      {"-reverse"},
      {"-qmljsdebugger=port:1234"},
      // The program's own commands read their words themselves.
      {"--print-command", "launch"},
      {"--print-command"},
      {"--map-info", "E1L1.MAP"},
      {"--add-maps", "maps.zip", "E1L9.MAP"},
      {"--invite", "ipx", "21300"},
  };
  for (const auto& line : lines) {
    const Answer a = Answered(line);
    EXPECT_EQ(a.status, kOpenTheWindow) << (line.empty() ? "" : line[0]);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "");
  }
}

TEST(CommandLine, HelpNamesEveryOptionOnItsOwnLine) {
  for (const char* word : {"--help", "-h"}) {
    const Answer a = Answered({word});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.err, "");
    for (const char* option :
         {"--print-command launch|setup|build", "--map-info FILE", "--map-info --json FILE...",
          "--add-maps FILE...", "--invite ipx|serial PORT", "--help", "--version", "-platform NAME",
          "-style NAME", "-display DISPLAY"}) {
      EXPECT_NE(a.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
  }
  // Asked for among other words, even unknown ones, the help is still given.
  EXPECT_EQ(Answered({"-style", "fusion", "--bogus", "--help"}).status, 0);
}

TEST(CommandLine, VersionAndLicence) {
  const Answer a = Answered({"-platform", "offscreen", "--version"});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out.substr(0, a.out.find('\n')), "fnrx32 1.4.0.0");
  EXPECT_NE(a.out.find("\nLicense GPL-3.0-or-later: <https://gnu.org/licenses/gpl.html>\n"),
            std::string::npos);
  EXPECT_EQ(a.err, "");
}

TEST(CommandLine, RefusedWithOneLineNamingHelp) {
  const struct {
    std::vector<const char*> line;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "fnrx32: unknown option '--bogus'; try 'fnrx32 --help'\n"},
      {{"-version"}, "fnrx32: unknown option '-version'; try 'fnrx32 --help'\n"},
      {{"--stlye", "fusion"}, "fnrx32: unknown option '--stlye'; try 'fnrx32 --help'\n"},
      {{"-style"}, "fnrx32: option '-style' needs a value; try 'fnrx32 --help'\n"},
      {{"-reverse=1"}, "fnrx32: unknown option '-reverse=1'; try 'fnrx32 --help'\n"},
      {{"E1L1.MAP"}, "fnrx32: unexpected argument 'E1L1.MAP'; try 'fnrx32 --help'\n"},
      {{"-"}, "fnrx32: unexpected argument '-'; try 'fnrx32 --help'\n"},
      // The first problem is named, once.
      {{"-style", "fusion", "--one", "--two"},
       "fnrx32: unknown option '--one'; try 'fnrx32 --help'\n"},
      {{"-platform", "offscreen", "--print-command", "launch"},
       "fnrx32: '--print-command' must come first; try 'fnrx32 --help'\n"},
      {{"-style", "fusion", "--add-maps", "maps.zip"},
       "fnrx32: '--add-maps' must come first; try 'fnrx32 --help'\n"},
  };
  for (const auto& c : cases) {
    const Answer a = Answered(c.line);
    EXPECT_EQ(a.status, 2) << c.message;
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, c.message);
  }
}

}  // namespace
}  // namespace fnrx
