// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file reader on arbitrary bytes, and write-then-read round trips.
//
// Properties:
// - Reading any file either succeeds or fails with "Invalid numeric input" (the file exists
//   and is readable); the directories and alias never hold a CR or a Ctrl-Z, the alias is at
//   most 10 characters.
// - Whatever state a read produced, writing it and reading it back gives that state again
//   without an error, and the written file is the nine lines of SettingsFileBytes.
// - A state made up from the input (as the dialogs could set it) survives the same round trip.
// - The input behind a link reads as the same state; in a FIFO or as /dev/zero it is refused
//   at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dosfiles/TextFile.h"
#include "launcher/LauncherState.h"
#include "launcher/Settings.h"
#include "os/IOError.h"

namespace {

using fnrx::LauncherState;

std::string Describe(const LauncherState& s) {
  return "[" + s.Duke3DDir + "|" + s.MapsDir + "|" + s.PlayerName + "|" +
         std::to_string(s.NumPlayers) + "]";
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  fnrx::TextWriter out(path);
  out.Write(bytes);
  out.Close();
}

void CheckRoundTrip(const LauncherState& written, const std::string& path) {
  fnrx::WriteSettings(written, path);
  FNRX_CHECK(fnrx::fuzz::ReadWhole(path) == fnrx::SettingsFileBytes(written), Describe(written));
  LauncherState back;
  try {
    fnrx::ReadSettings(back, path);
  } catch (const std::exception& e) {
    fnrx::fuzz::Fail("reading a written settings file failed", e.what());
  }
  FNRX_CHECK(back.Duke3DDir == written.Duke3DDir, Describe(written) + " -> " + Describe(back));
  FNRX_CHECK(back.MapsDir == written.MapsDir, Describe(written) + " -> " + Describe(back));
  FNRX_CHECK(back.PlayerName == written.PlayerName, Describe(written) + " -> " + Describe(back));
  FNRX_CHECK(back.NumPlayers == written.NumPlayers, Describe(written) + " -> " + Describe(back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fnrx::fuzz::ScratchDir() + "/FNRX32.INI";
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // 1. The input as a settings file.
  WriteRaw(path, bytes);
  LauncherState read;
  try {
    fnrx::ReadSettings(read, path);
  } catch (const fnrx::EInOutError& e) {
    FNRX_CHECK(e.Code() == fnrx::kInvalidNumericInput, e.what());
  }
  for (const std::string* field : {&read.Duke3DDir, &read.MapsDir, &read.PlayerName})
    FNRX_CHECK(fnrx::fuzz::WithoutLineBreakers(*field) == *field, Describe(read));
  FNRX_CHECK(read.PlayerName.size() <= fnrx::kPlayerNameCapacity, Describe(read));
  // The first line of the file is the game directory, whole.
  const auto lines = fnrx::fuzz::ReferenceLines(bytes);
  FNRX_CHECK(read.Duke3DDir == (lines.empty() ? "" : lines[0]), Describe(read));
  FNRX_CHECK(read.MapsDir == (lines.size() < 2 ? "" : lines[1]), Describe(read));
  {
    LauncherState linked;
    try {
      fnrx::ReadSettings(linked, fnrx::fuzz::PlaceFile("linked.ini", bytes, true));
    } catch (const fnrx::EInOutError&) {
    }
    FNRX_CHECK(Describe(linked) == Describe(read), Describe(linked) + " via a link");
    fnrx::fuzz::ExpectSpecialFilesRefused(bytes, [](const std::string& p) {
      LauncherState s;
      fnrx::ReadSettings(s, p);
    });
  }
  CheckRoundTrip(read, path);

  // 2. The input as a state. A CR or a Ctrl-Z cannot be kept in a line of the file; the state
  // never holds one (the dialogs' single-line fields do not take them).
  FuzzedDataProvider provider(data, size);
  LauncherState made;
  made.NumPlayers = provider.ConsumeIntegral<uint8_t>();
  made.Duke3DDir = fnrx::fuzz::WithoutLineBreakers(provider.ConsumeRandomLengthString(512));
  made.MapsDir = fnrx::fuzz::WithoutLineBreakers(provider.ConsumeRandomLengthString(512));
  made.SetPlayerName(fnrx::fuzz::WithoutLineBreakers(provider.ConsumeRandomLengthString(64)));
  CheckRoundTrip(made, path);
  return 0;
}
