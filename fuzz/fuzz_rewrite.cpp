// SPDX-License-Identifier: GPL-3.0-or-later
// The line filter of the game configuration rewrite on arbitrary config bytes.
//
// Properties, for both files:
// - the output has as many lines as the input, each ending in CR LF;
// - every line that is not a key line is kept byte for byte, every key line becomes its
//   replacement (keys by the plain rule: the first N characters, ASCII letters upper-cased),
//   followed by whatever came from a lone LF in it on;
// - the rewrite is idempotent, and rewriting an output again with other values gives what
//   rewriting the input with those values gives;
// - the rewrite of real files (COMMIT.DAT and DUKE3D.CFG holding the input) writes what the
//   line filter gives; a COMMIT.DAT that is a FIFO holding the input, or a link to /dev/zero,
//   is refused at once and left as it is.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "FuzzSupport.h"
#include "launcher/GameConfig.h"
#include "launcher/LauncherState.h"

namespace {

using fnrx::GameConfigFile;

bool HasKey(const std::string& line, std::size_t n, const std::string& word) {
  if (word.size() != n) fnrx::fuzz::Fail("key word length", word);
  if (line.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

// A key line becomes its replacement; what follows a lone LF in it (the rest of a file saved
// with LF line ends, which reads as one line) is kept after the replacement.
std::string Replaced(const std::string& line, const std::string& replacement) {
  const std::size_t lf = line.find('\n');
  return lf == std::string::npos ? replacement : replacement + line.substr(lf);
}

std::string Expected(GameConfigFile file, const std::string& line, unsigned count,
                     const std::string& name) {
  const std::string number = std::to_string(count);
  if (file == GameConfigFile::kCommitDat)
    return HasKey(line, 10, "NUMPLAYERS") ? Replaced(line, "NUMPLAYERS = " + number) : line;
  if (HasKey(line, 13, "NUMBERPLAYERS")) return Replaced(line, "NumberPlayers = " + number);
  if (HasKey(line, 10, "PLAYERNAME")) {
    std::string alias = name;  // a lone LF in the alias is left out
    alias.erase(std::remove(alias.begin(), alias.end(), '\n'), alias.end());
    return Replaced(line, "PlayerName = \"" + alias + "\"");
  }
  return line;
}

std::string AliasFrom(FuzzedDataProvider& provider) {
  return fnrx::fuzz::WithoutLineBreakers(provider.ConsumeRandomLengthString(10));
}

void CheckFiles(const std::string& input, uint8_t count, const std::string& name) {
  const std::string dir = fnrx::fuzz::ScratchDir() + "/game/";
  mkdir(dir.c_str(), 0755);
  for (const char* file : {"COMMIT.DAT", "DUKE3D.CFG"}) {
    const std::string path = dir + file;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fnrx::fuzz::Fail("cannot write", path);
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  fnrx::LauncherState state;
  state.Duke3DDir = dir;
  state.NumPlayers = count;
  state.PlayerName = name;
  fnrx::RewriteGameConfig(state);
  for (const auto& [file, kind] : {std::pair{"COMMIT.DAT", GameConfigFile::kCommitDat},
                                   std::pair{"DUKE3D.CFG", GameConfigFile::kDuke3DCfg}}) {
    const std::string got = fnrx::fuzz::ReadWhole(dir + file);
    FNRX_CHECK(got == fnrx::RewriteConfigBytes(kind, input, count, name), file);
  }

  const std::string linked = fnrx::fuzz::ScratchDir() + "/linked/";
  mkdir(linked.c_str(), 0755);
  fnrx::fuzz::ExpectSpecialFilesRefused(input, [&](const std::string& special) {
    const std::string commit = linked + "COMMIT.DAT";
    unlink(commit.c_str());
    if (symlink(special.c_str(), commit.c_str()) != 0) fnrx::fuzz::Fail("symlink", commit);
    fnrx::LauncherState s = state;
    s.Duke3DDir = linked;
    fnrx::RewriteGameConfig(s);
  });
  struct stat st;
  FNRX_CHECK(lstat((linked + "COMMIT.DAT").c_str(), &st) == 0 && S_ISLNK(st.st_mode),
             "the link stays");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const GameConfigFile file =
      provider.ConsumeBool() ? GameConfigFile::kCommitDat : GameConfigFile::kDuke3DCfg;
  const uint8_t count = provider.ConsumeIntegral<uint8_t>();
  const uint8_t other_count = provider.ConsumeIntegral<uint8_t>();
  // An alias as the settings file can give it: at most 10 characters, no CR or Ctrl-Z (they
  // end its line there), lone LFs possible.
  const std::string name = AliasFrom(provider);
  const std::string other_name = AliasFrom(provider);
  const std::string input = provider.ConsumeRemainingBytesAsString();

  const std::string output = fnrx::RewriteConfigBytes(file, input, count, name);

  const auto in_lines = fnrx::fuzz::ReferenceLines(input);
  const auto out_lines = fnrx::fuzz::ReferenceLines(output);
  FNRX_CHECK(in_lines.size() == out_lines.size(),
             std::to_string(in_lines.size()) + " lines became " + std::to_string(out_lines.size()));
  FNRX_CHECK(output == fnrx::fuzz::JoinCrLf(out_lines), "every line ends in CR LF");
  for (std::size_t i = 0; i < in_lines.size(); ++i)
    FNRX_CHECK(
        out_lines[i] == Expected(file, in_lines[i], count, name),
        "line " + std::to_string(i + 1) + ": '" + in_lines[i] + "' -> '" + out_lines[i] + "'");

  FNRX_CHECK(fnrx::RewriteConfigBytes(file, output, count, name) == output, "idempotent");
  FNRX_CHECK(fnrx::RewriteConfigBytes(file, output, other_count, other_name) ==
                 fnrx::RewriteConfigBytes(file, input, other_count, other_name),
             "a second rewrite depends on the original's values only");
  CheckFiles(input, count, name);
  return 0;
}
