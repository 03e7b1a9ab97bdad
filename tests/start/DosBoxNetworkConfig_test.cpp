// SPDX-License-Identifier: GPL-3.0-or-later
// The DOSBox configuration of a network game: the network part's sections come first, its
// lines run before the program, and a line that slipped past the checks is refused.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "netplay/DosNetwork.h"
#include "start/DosBox.h"

namespace fnrx {
namespace {

using test::ErrorOf;

TEST(DosNetworkPart, TheConfigurationHasTheSectionsFirstAndTheLinesBeforeTheProgram) {
  DosRun run;
  run.program = "C:\\COMMIT.EXE";
  run.params = "-x";
  CommitLink hosted;
  hosted.commtype = kCommTypeNetwork;
  DosNetworkChoice host;
  host.mode = DosNetworkMode::kHost;
  host.port = 4000;
  const DosNetworkPart part = MakeDosNetworkPart("COMMIT.EXE", hosted, host);
  EXPECT_EQ(DosBoxConfig("/g/C", "/g/D", run, part),
            "[ipx]\nipx=true\n"
            "[autoexec]\n@echo off\nmount C \"/g/C\"\nC:\ncd \\\n"
            "ipxnet startserver 4000\n"
            "C:\\COMMIT.EXE -x\nexit\n");
  // Without a network part the configuration is the one of every other start.
  EXPECT_EQ(DosBoxConfig("/g/C", "/g/D", run),
            "[autoexec]\n@echo off\nmount C \"/g/C\"\nC:\ncd \\\nC:\\COMMIT.EXE -x\nexit\n");
}

TEST(DosNetworkPart, AConfigurationWithALineThatSlippedPastIsRefused) {
  DosRun run;
  run.program = "C:\\COMMIT.EXE";
  DosNetworkPart part;
  part.before_program = {"ipxnet connect a\nexit"};
  EXPECT_EQ(ErrorOf([&] { DosBoxConfig("/g", "/d", run, part); }),
            "The parameters for a DOS program cannot hold the characters < > | or control "
            "characters");
}

}  // namespace
}  // namespace fnrx
