// SPDX-License-Identifier: GPL-3.0-or-later
// A folder's listing for the map list, and the same listing made ahead while the program
// starts: taken only while it is still the folder's.
#include "launcher/FolderListing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryOpenCounter.h"
#include "TestSupport.h"
#include "launcher/FileListBox.h"
#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx::test {
namespace {

TEST(MatchesMask, WildcardsWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"E1L1.MAP", "*.map", true},
      {"e1l1.map", "*.MAP", true},
      {"E1L1.MAP", "*.MAP", true},
      {"a.mapx", "*.MAP", false},
      {"map", "*.MAP", false},
      {".MAP", "*.MAP", true},
      {"a.b.map", "*.map", true},
      {"E1L1.MAP", "E?L?.MAP", true},
      {"E1L.MAP", "E?L?.MAP", false},
      {"anything", "*", true},
      {"", "*", true},
      {"a", "", false},
      {"ABC", "a*c", true},
      {"abxc", "a*b*c", true},
      {"acb", "a*b*c", false},
      // A '*' and a plain ending: the name's ending, case aside.
      {"e1l1.Map", "*L1.mAp", true},
      {"p", "*.map", false},
      {"xmap", "*.map", false},
      {"a.map", "*.map*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

// Waits (boundedly) until the listing made ahead has ended.
bool AwaitReady(const ListingAhead& ahead) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ahead.Ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ListingAheadTest : public ::testing::Test {
 protected:
  ListingAheadTest() : maps(RealPath(tmp_.Path()) + "/maps"), other(RealPath(tmp_.Path())) {
    MakeDir(maps);
    WriteFile(maps + "/b.map", "b");
    WriteFile(maps + "/A.MAP", "a");
    WriteFile(maps + "/A.TXT", "notes");
    WriteFile(maps + "/.hidden.map", "h");
    MakeDir(maps + "/folder.map");
    AgeFolder(maps);
  }

 private:
  TempDir tmp_;

 protected:
  const std::string maps;
  const std::string other;
  const std::vector<std::string> listed{"A.MAP", "b.map"};
};

// The list pointed at the folder takes the listing made ahead, with a mask alike but for case,
// without reading the folder again; its notes are found from the same reading.
TEST_F(ListingAheadTest, TheListTakesItWithoutReadingTheFolderAgain) {
  DirectoryOpenCounter counter(maps);
  ASSERT_TRUE(counter.Ok());
  FileListBox list(other);
  list.ListAhead(std::make_unique<ListingAhead>(maps, kMapMask));
  list.EnsureCreated();  // its first reading is of another folder, which leaves the ahead be
  list.SetDirectory(maps + "/");
  EXPECT_EQ(list.Items(), listed);
  EXPECT_EQ(list.Mask(), "*.map");
  EXPECT_TRUE(list.Find(maps + "/a.txt").exists);
  EXPECT_EQ(counter.Take(), 1);  // the one reading, made ahead
}

// Taken only as it was made: the same folder, a mask alike but for case, and the folder
// unchanged since it was read. Otherwise the caller is told to list the folder itself.
TEST_F(ListingAheadTest, GivenOnlyForItsFolderAndMaskWhileTheFolderIsUnchanged) {
  {
    ListingAhead ahead(maps, "*.map");
    FolderIndex index;
    const std::optional<std::vector<std::string>> got = ahead.Take(maps, "*.MAP", index);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, listed);
    EXPECT_TRUE(index.Holds(maps));
  }
  {
    ListingAhead ahead(maps, "*.map");
    FolderIndex index;
    EXPECT_FALSE(ahead.Take(other, "*.map", index).has_value());
  }
  {
    ListingAhead ahead(maps, "*.map");
    FolderIndex index;
    EXPECT_FALSE(ahead.Take(maps, "*.txt", index).has_value());
  }
  {
    ListingAhead ahead(maps, "*.map");
    ASSERT_TRUE(AwaitReady(ahead));
    WriteFile(maps + "/NEW.MAP", "n");
    AgeFolder(maps);  // dated back: its change time still tells
    FolderIndex index;
    EXPECT_FALSE(ahead.Take(maps, "*.map", index).has_value());
  }
}

// A map added after the listing was made ahead is in the list all the same.
TEST_F(ListingAheadTest, AFolderChangedSinceIsListedAnew) {
  auto ahead = std::make_unique<ListingAhead>(maps, kMapMask);
  ASSERT_TRUE(AwaitReady(*ahead));
  ASSERT_EQ(unlink((maps + "/b.map").c_str()), 0);
  WriteFile(maps + "/C.MAP", "c");
  FileListBox list(other);
  list.ListAhead(std::move(ahead));
  list.SetDirectory(maps);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"A.MAP", "C.MAP"}));
}

// What start-up will list: the folder the settings name, as the list will name it (links
// resolved, no trailing separator); nothing without settings or without that folder.
TEST_F(ListingAheadTest, MadeForTheMapsFolderTheSettingsName) {
  const std::string link = other + "/maps-link";
  ASSERT_EQ(symlink(maps.c_str(), link.c_str()), 0);
  const std::string settings = other + "/FNRX32.INI";
  WriteFile(settings, "/game/\r\n" + link + "/\r\nDUKE\r\n1\r\n");
  const auto at = [](const std::string& path) { return [path] { return path; }; };
  const std::unique_ptr<ListingAhead> ahead = ListMapsFolderAhead(at(settings));
  ASSERT_NE(ahead, nullptr);
  EXPECT_EQ(ahead->Folder(), maps);
  FolderIndex index;
  EXPECT_EQ(ahead->Take(maps, kMapMask, index), listed);

  EXPECT_EQ(ListMapsFolderAhead(at(other + "/MISSING.INI")), nullptr);
  EXPECT_EQ(ListMapsFolderAhead([]() -> std::string { throw EInOutError(2); }), nullptr);
  WriteFile(settings, "/game/\r\n" + other + "/gone/\r\nDUKE\r\n1\r\n");
  EXPECT_EQ(ListMapsFolderAhead(at(settings)), nullptr);
  WriteFile(settings, "/game/\r\n\r\nDUKE\r\n1\r\n");
  EXPECT_EQ(ListMapsFolderAhead(at(settings)), nullptr);
}

}  // namespace
}  // namespace fnrx::test
