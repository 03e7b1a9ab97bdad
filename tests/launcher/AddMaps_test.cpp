// SPDX-License-Identifier: GPL-3.0-or-later
// Adding maps from archives: a table of archives built here (friendly and hostile), each read,
// planned and written into a maps folder that already holds the player's maps. Afterwards the
// folder holds exactly what the summary said, and nothing else changed anywhere.
#include "launcher/AddMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "../support/MapWriter.h"
#include "ArchiveWriter.h"
#include "TestSupport.h"
#include "launcher/LauncherState.h"
#include "launcher/Settings.h"

namespace fnrx {
namespace {

using test::ArchiveItem;
using test::ArchiveKind;
using test::WriteArchive;

std::string Room(int version = 7, int dm_starts = 2) {
  test::TestMap m;
  m.version = version;
  m.Room(0, 0, 1024);
  for (int i = 0; i < dm_starts; ++i) m.Sprite(kPlayerStartTile, 0);
  return m.Bytes();
}
// A different map of the same kind (the start moved).
std::string OtherRoom() {
  test::TestMap m;
  m.start_x = 512;
  m.Room(0, 0, 2048);
  return m.Bytes();
}
// Bytes that compress only a few times (four letters at random), as real files do.
std::string Letters(std::size_t size, unsigned seed) {
  std::string out(size, 'a');
  std::uint32_t x = 2463534242u + seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>('a' + (x >> 30));
  }
  return out;
}
std::string Notes() {
  return "Made by a player.\r\nGood luck!";
}

// The player's maps folder, with two maps of their own.
const std::vector<std::pair<std::string, std::string>> kPlayerFiles = {
    {"E1L9.MAP", OtherRoom()}, {"SAME.MAP", Room()}, {"SAME.TXT", "my notes"}};

struct Case {
  const char* title;
  std::function<std::string()> archive;
  std::string archive_name;
  // Each name the maps folder gains, with its bytes; empty: nothing.
  std::vector<std::pair<std::string, std::string>> added;
  // A piece the summary must hold.
  std::string summary_has;
  bool refused = false;
};

std::string Patched(std::string zip, std::uint32_t size) {
  // Every record of the entry's unpacked size says size: the central directory (offset 24),
  // the local header (22) and a data descriptor (12 after its signature).
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  for (std::size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; ++at)
    put(at + 24);
  for (std::size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; ++at)
    put(at + 22);
  for (std::size_t at = 0; (at = zip.find("PK\x07\x08", at)) != std::string::npos; ++at)
    put(at + 12);
  return zip;
}

std::vector<Case> Cases() {
  const std::string map = Room();
  const std::string v8 = Room(8);
  std::vector<Case> c;
  c.push_back({"zip with a map and its notes beside it",
               [=] {
                 return WriteArchive(ArchiveKind::kZip, {{"city/", "", AE_IFDIR},
                                                         {"city/CITY.MAP", map},
                                                         {"city/CITY.TXT", Notes()},
                                                         {"city/TILES020.ART", "art"},
                                                         {"README.TXT", "read me"}});
               },
               "city.zip",
               {{"CITY.MAP", map}, {"CITY.TXT", Notes()}},
               "not taken (only maps and their notes are): city/TILES020.ART, README.TXT",
               false});
  c.push_back({"zip with names in code page 437",
               [=] {
                 return WriteArchive(ArchiveKind::kZipCp437, {{"CAFÉ.MAP", map}});
               },
               "cafe.zip",
               {{"CAFÉ.MAP", map}},
               "CAFÉ.MAP: loads in the DOS game",
               false});
  c.push_back({"zip with UTF-8 names",
               [=] {
                 return WriteArchive(ArchiveKind::kZip, {{"Kärnten.map", map}});
               },
               "utf8.zip",
               {{"Kärnten.map", map}},
               "will be added as Kärnten.map",
               false});
  c.push_back({"7z",
               [=] {
                 return WriteArchive(ArchiveKind::kSevenZip, {{"SEVEN.MAP", map}});
               },
               "seven.7z",
               {{"SEVEN.MAP", map}},
               "SEVEN.MAP: loads in the DOS game",
               false});
  c.push_back({"tar.gz",
               [=] {
                 return WriteArchive(ArchiveKind::kTarGz, {{"a/b/TGZ.MAP", map}});
               },
               "maps.tar.gz",
               {{"TGZ.MAP", map}},
               "TGZ.MAP: loads in the DOS game",
               false});
  c.push_back({"a map that needs a newer engine",
               [=] {
                 return WriteArchive(ArchiveKind::kZip, {{"NEWER.MAP", v8}});
               },
               "newer.zip",
               {{"NEWER.MAP", v8}},
               "NEWER.MAP: needs a newer engine · This map is version 8",
               false});
  c.push_back({"a damaged map is named and not added",
               [=] {
                 return WriteArchive(ArchiveKind::kZip, {{"BROKEN.MAP", "not a map at all"}});
               },
               "broken.zip",
               {},
               "BROKEN.MAP: damaged",
               false});
  c.push_back({"a name taken by other bytes: a free name of its own",
               [=] {
                 return WriteArchive(ArchiveKind::kZip, {{"E1L9.MAP", map}, {"E1L9.TXT", Notes()}});
               },
               "taken.zip",
               {{"E1L9_2.MAP", map}, {"E1L9_2.TXT", Notes()}},
               "will be added as E1L9_2.MAP (E1L9.MAP is another map; that file stays as it is)",
               false});
  c.push_back({"the same name with the same bytes, in another case: already there",
               [=] {
                 return WriteArchive(ArchiveKind::kZip, {{"same.map", map}});
               },
               "same.zip",
               {},
               "already there as SAME.MAP",
               false});
  c.push_back({"encrypted entries are named and skipped",
               [=] {
                 return WriteArchive(ArchiveKind::kZipEncrypted, {{"LOCKED.MAP", map}});
               },
               "locked.zip",
               {},
               "encrypted, skipped: LOCKED.MAP",
               false});

  // Hostile archives: refused whole, nothing written.
  auto refused = [&](const char* title, std::function<std::string()> make, std::string why) {
    c.push_back({title, std::move(make), "hostile.bin", {}, std::move(why), true});
  };
  refused(
      "a symbolic link",
      [=] {
        return WriteArchive(ArchiveKind::kTar,
                            {{"OK.MAP", map}, {"E2.MAP", "", AE_IFLNK, "/etc/passwd"}});
      },
      "is a symbolic link");
  refused(
      "a hard link",
      [=] {
        return WriteArchive(ArchiveKind::kTar,
                            {{"OK.MAP", map}, {"E3.MAP", "", AE_IFREG, "", "OK.MAP"}});
      },
      "is a hard link");
  refused(
      "a device",
      [=] {
        return WriteArchive(ArchiveKind::kTar, {{"OK.MAP", map}, {"DEV.MAP", "", AE_IFCHR}});
      },
      "is a device, FIFO or socket");
  refused(
      "a FIFO",
      [=] {
        return WriteArchive(ArchiveKind::kTar, {{"OK.MAP", map}, {"F.MAP", "", AE_IFIFO}});
      },
      "is a device, FIFO or socket");
  refused(
      "a folder named like a map",
      [=] {
        return WriteArchive(ArchiveKind::kZip, {{"OK.MAP", map}, {"DIR.MAP/", "", AE_IFDIR}});
      },
      "is a folder named like a map");
  refused(
      "an absolute name",
      [=] {
        return WriteArchive(ArchiveKind::kTar, {{"OK.MAP", map}, {"/tmp/ABS.MAP", map}});
      },
      "names a place outside any folder");
  refused(
      "a name with ..",
      [=] {
        return WriteArchive(ArchiveKind::kZip, {{"OK.MAP", map}, {"x/../../UP.MAP", map}});
      },
      "reaches outside its folder");
  refused(
      "a DOS name with ..",
      [=] {
        return WriteArchive(ArchiveKind::kZip, {{"OK.MAP", map}, {"..\\UP.MAP", map}});
      },
      "reaches outside its folder");
  refused(
      "a control character in a name",
      [=] {
        return WriteArchive(ArchiveKind::kTar, {{"OK.MAP", map}, {"BE\x1bL.MAP", map}});
      },
      "has control characters in its name");
  refused(
      "a duplicate name",
      [=] {
        return WriteArchive(ArchiveKind::kTar, {{"OK.MAP", map}, {"ok.map", map}});
      },
      "appears twice");
  refused(
      "two maps that would take one name",
      [=] {
        return WriteArchive(ArchiveKind::kZip, {{"a/OK.MAP", map}, {"b/OK.MAP", v8}});
      },
      "Two maps are named \"OK.MAP\"");
  refused(
      "an entry larger than its header says",
      [=] {
        return Patched(
            WriteArchive(ArchiveKind::kZip, {{"LIAR.MAP", map + std::string(4096, 'x')}}), 100);
      },
      "The entry \"LIAR.MAP\" is damaged (ZIP uncompressed data is wrong size");
  refused(
      "a map over 16 MiB",
      [] {
        return WriteArchive(ArchiveKind::kTarGz, {{"HUGE.MAP", std::string(17u << 20, '\0')}});
      },
      "The map \"HUGE.MAP\" is larger than 16 MiB.");
  refused(
      "an archive over 64 MiB unpacked",
      [=] {
        std::vector<ArchiveItem> items{{"OK.MAP", map}};
        for (int i = 0; i < 5; ++i)
          items.push_back({"TILES0" + std::to_string(i) + ".ART", Letters(14u << 20, i)});
        return WriteArchive(ArchiveKind::kTarGz, items);
      },
      "unpacks to more than 64 MiB");
  refused(
      "a bomb: far more unpacked than packed",
      [=] {
        return WriteArchive(ArchiveKind::kZip,
                            {{"OK.MAP", map}, {"BOMB.ART", std::string(12u << 20, '\0')}});
      },
      "(a bomb)");
  refused(
      "more than 10,000 entries",
      [=] {
        std::vector<ArchiveItem> items{{"OK.MAP", map}};
        for (int i = 0; i < 10000; ++i) items.push_back({"f" + std::to_string(i), "x"});
        return WriteArchive(ArchiveKind::kTarGz, items);
      },
      "more than 10000 entries");
  refused(
      "a truncated zip",
      [=] {
        const std::string z = WriteArchive(ArchiveKind::kZip, {{"OK.MAP", map}, {"B.MAP", map}});
        return z.substr(0, z.size() / 2);
      },
      "damaged");
  refused(
      "a truncated tar.gz",
      [=] {
        const std::string z = WriteArchive(ArchiveKind::kTarGz,
                                           {{"OK.MAP", map}, {"B.ART", test::Pattern(100000, 3)}});
        return z.substr(0, z.size() - 200);
      },
      "damaged");
  refused(
      "a damaged zip (its data changed)",
      [=] {
        std::string z = WriteArchive(ArchiveKind::kZip, {{"OK.MAP", test::Pattern(4000, 5)}});
        z[60] = static_cast<char>(z[60] ^ 0x55);
        z[80] = static_cast<char>(z[80] ^ 0x55);
        return z;
      },
      "damaged");
  return c;
}

class AddMapsTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AddMapsTable, FolderHoldsWhatTheSummarySaidAndNothingElseChanged) {
  const Case k = Cases()[GetParam()];
  SCOPED_TRACE(k.title);
  test::TempDir root;
  const std::string maps = root / "maps";
  const std::string elsewhere = root / "elsewhere";
  test::MakeDir(maps);
  test::MakeDir(elsewhere);
  test::MakeDir(root / "etc");
  for (const auto& [name, bytes] : kPlayerFiles) test::WriteFile(maps + "/" + name, bytes);
  test::WriteFile(elsewhere + "/" + k.archive_name, k.archive());
  const std::string maps_before = test::DescribeTree(maps);
  const std::string rest_before = test::DescribeTree(elsewhere) + test::DescribeTree(root / "etc");
  const std::vector<std::string> names_before = test::ListNames(maps);

  std::vector<MapSource> sources{ReadMapSource(elsewhere + "/" + k.archive_name)};
  EXPECT_EQ(sources[0].refused, k.refused) << sources[0].refusal;
  const AddPlan plan = PlanAddMaps(maps, std::move(sources));
  std::string summary;
  for (const std::string& line : SummaryLines(plan)) summary += line + "\n";
  EXPECT_NE(summary.find(k.summary_has), std::string::npos) << summary;
  for (const auto& [name, bytes] : k.added)
    EXPECT_NE(summary.find("as " + name), std::string::npos) << summary;
  if (k.refused) {
    EXPECT_NE(summary.find("Nothing is taken from it."), std::string::npos);
  }

  const AddOutcome outcome = WriteAddPlan(plan);
  EXPECT_TRUE(outcome.failures.empty());
  std::set<std::string> expected(names_before.begin(), names_before.end());
  for (const auto& [name, bytes] : k.added) expected.insert(name);
  const std::vector<std::string> after = test::ListNames(maps);
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), expected);
  for (const auto& [name, bytes] : k.added) {
    EXPECT_EQ(test::ReadFile(maps + "/" + name), bytes) << name;
    // Taken out again, the folder is as it was, inode for inode.
    test::RemoveTree(maps + "/" + name);
  }
  EXPECT_EQ(test::DescribeTree(maps), maps_before);
  EXPECT_EQ(test::DescribeTree(elsewhere) + test::DescribeTree(root / "etc"), rest_before);
  EXPECT_FALSE(test::Exists("/tmp/ABS.MAP") && k.refused);
}

INSTANTIATE_TEST_SUITE_P(Archives, AddMapsTable, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = Cases()[info.param].title;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(AddMaps, BareMapWithItsNotesAndTwoFilesOfOneBatch) {
  test::TempDir root;
  const std::string maps = root / "maps";
  test::MakeDir(maps);
  test::WriteFile(root / "Loose.map", Room());
  test::WriteFile(root / "loose.txt", Notes());
  test::WriteFile(root / "other.zip",
                  WriteArchive(ArchiveKind::kZip, {{"LOOSE.MAP", OtherRoom()}}));
  const AddPlan plan =
      PlanAddMaps(maps, {ReadMapSource(root / "Loose.map"), ReadMapSource(root / "other.zip")});
  const AddOutcome outcome = WriteAddPlan(plan);
  EXPECT_EQ(outcome.maps_added, 2);
  EXPECT_EQ(test::ListNames(maps),
            (std::vector<std::string>{"LOOSE_2.MAP", "Loose.map", "loose.txt"}));
  EXPECT_EQ(test::ReadFile(maps + "/Loose.map"), Room());
  EXPECT_EQ(test::ReadFile(maps + "/LOOSE_2.MAP"), OtherRoom());
}

TEST(AddMaps, ANameThatTurnsUpBeforeTheWriteIsNeverReplaced) {
  test::TempDir root;
  const std::string maps = root / "maps";
  test::MakeDir(maps);
  test::WriteFile(root / "a.zip", WriteArchive(ArchiveKind::kZip, {{"LATE.MAP", Room()}}));
  const AddPlan plan = PlanAddMaps(maps, {ReadMapSource(root / "a.zip")});
  test::WriteFile(maps + "/late.map", "the player's own");
  const AddOutcome outcome = WriteAddPlan(plan);
  EXPECT_EQ(outcome.maps_added, 0);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(test::ListNames(maps), std::vector<std::string>{"late.map"});
  EXPECT_EQ(test::ReadFile(maps + "/late.map"), "the player's own");
}

TEST(AddMaps, ALinkInTheMapsFolderIsNeverFollowed) {
  test::TempDir root;
  const std::string maps = root / "maps";
  test::MakeDir(maps);
  test::WriteFile(root / "victim", "keep");
  ASSERT_EQ(symlink((root / "victim").c_str(), (maps + "/LINK.MAP").c_str()), 0);
  test::WriteFile(root / "a.zip", WriteArchive(ArchiveKind::kZip, {{"LINK.MAP", Room()}}));
  const AddOutcome outcome = WriteAddPlan(PlanAddMaps(maps, {ReadMapSource(root / "a.zip")}));
  EXPECT_EQ(outcome.maps_added, 1);
  EXPECT_EQ(test::ReadFile(root / "victim"), "keep");
  EXPECT_EQ(test::ReadFile(maps + "/LINK_2.MAP"), Room());
}

TEST(AddMaps, CommandPrintsTheSummaryAndFailsWhenNothingIsAdded) {
  test::TempDir root;
  const std::string maps = root / "maps";
  test::MakeDir(maps);
  LauncherState state;
  state.Duke3DDir = root.Path() + "/";
  state.MapsDir = maps + "/";
  state.NumPlayers = 1;
  WriteSettings(state, root / "FNRX32.INI");
  test::WriteFile(root / "good.zip", WriteArchive(ArchiveKind::kZip, {{"GOOD.MAP", Room()}}));
  test::WriteFile(root / "bad.zip", WriteArchive(ArchiveKind::kZip, {{"../BAD.MAP", Room()}}));
  std::ostringstream out, err;
  EXPECT_EQ(AddMapsCommand({root / "good.zip"}, root / "FNRX32.INI", out, err), 0);
  EXPECT_NE(out.str().find("GOOD.MAP: loads in the DOS game"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Added 1 map"), std::string::npos) << out.str();
  EXPECT_TRUE(test::Exists(maps + "/GOOD.MAP"));
  std::ostringstream out2;
  EXPECT_EQ(AddMapsCommand({root / "bad.zip"}, root / "FNRX32.INI", out2, err), 1);
  EXPECT_NE(out2.str().find("refused"), std::string::npos) << out2.str();
  EXPECT_EQ(test::ListNames(maps), std::vector<std::string>{"GOOD.MAP"});
  EXPECT_EQ(AddMapsCommand({}, root / "FNRX32.INI", out2, err), 2);
}

TEST(AddMaps, CancelledReadTakesNothing) {
  test::TempDir root;
  test::WriteFile(root / "a.zip", WriteArchive(ArchiveKind::kZip, {{"A.MAP", Room()}}));
  std::atomic<bool> cancel{true};
  const MapSource s = ReadMapSource(root / "a.zip", ArchiveLimits(), &cancel);
  EXPECT_TRUE(s.refused);
  EXPECT_EQ(s.refusal, "Cancelled.");
  EXPECT_TRUE(s.maps.empty());
}

}  // namespace
}  // namespace fnrx
