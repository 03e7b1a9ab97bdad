// SPDX-License-Identifier: GPL-3.0-or-later
// The map workshop: size fingerprints, the notes beside each map, and what a change of the
// selected map does to them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "DirectoryOpenCounter.h"
#include "LauncherFixture.h"
#include "dosfiles/MemoText.h"
#include "os/Paths.h"

namespace fnrx::test {
namespace {

// A file of size bytes that takes no room on the disk.
void MakeSizedFile(const std::string& path, off_t size) {
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(SizeChexum, SizeInDecimalCutToSevenCharacters) {
  TempDir dir;
  const struct {
    off_t size;
    const char* chexum;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {9999999, "9999999"},
      {10000000, "1000000"},
      {12345678, "1234567"},
      {5000000000LL, "5000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    MakeSizedFile(dir / "E1L1.MAP", c.size);
    EXPECT_EQ(SizeChexum(dir / "E1L1.MAP"), c.chexum);
  }
}

TEST(SizeChexum, FailsLikeTheRunTimeForWhatIsNoFile) {
  TempDir dir;
  MakeDir(dir / "sub");
  EXPECT_EQ(ErrorOf([&] { SizeChexum(dir / "missing.con"); }), "File not found");
  EXPECT_EQ(ErrorOf([&] { SizeChexum(dir / "sub"); }), "File access denied");
  // A pipe in a script's place answers at once instead of waiting for a writer.
  ASSERT_EQ(mkfifo((dir / "pipe.con").c_str(), 0644), 0);
  EXPECT_EQ(SizeChexum(dir / "pipe.con"), "0");
}

TEST(SizeChexum, FindsFileWithoutRegardToCase) {
  TempDir dir;
  WriteFile(dir / "user.con", "12345");
  EXPECT_EQ(SizeChexum(dir / "USER.CON"), "5");
}

class MapWorkshop : public LauncherFixture {
 protected:
  void SetUp() override {
    WriteFile(maps + "A.MAP", "map A");
    WriteFile(maps + "B.MAP", "map of B");
  }
};

TEST_F(MapWorkshop, EightDigitMapSizeShowsSevenDigits) {
  MakeSizedFile(maps + "A.MAP", 23456789);
  StartUp();
  EXPECT_EQ(view->Caption(ValueLabel::kMapVal), "2345678");
  List().UserSelect(1);
  EXPECT_EQ(view->Caption(ValueLabel::kMapVal), "8");
}

TEST_F(MapWorkshop, NotesTypedForMapAreWrittenWhenAnotherMapIsSelected) {
  WriteFile(maps + "B.TXT", "notes of B");
  StartUp();
  EXPECT_EQ(view->MemoText(), "");
  view->UserTypeMemo("first line\r\nsecond line");
  List().UserSelect(1);
  EXPECT_EQ(ReadFile(maps + "A.TXT"), "first line\r\nsecond line");
  EXPECT_EQ(view->MemoText(), "notes of B");
  EXPECT_EQ(State().MapInfFile, maps + "B.TXT");

  // Back to A: its notes now come from the file.
  List().UserSelect(0);
  EXPECT_EQ(view->MemoText(), "first line\r\nsecond line");
  EXPECT_EQ(ReadFile(maps + "B.TXT"), "notes of B");
}

TEST_F(MapWorkshop, SelectingMapWithoutNotesClearsMemo) {
  WriteFile(maps + "A.TXT", "notes of A");
  StartUp();
  ASSERT_EQ(view->MemoText(), "notes of A");
  List().UserSelect(1);
  EXPECT_EQ(view->MemoText(), "");
  EXPECT_FALSE(Exists(maps + "B.TXT"));
}

TEST_F(MapWorkshop, EmptiedMemoLeavesOldNotesFile) {
  WriteFile(maps + "A.TXT", "old notes");
  StartUp();
  view->UserTypeMemo("");
  List().UserSelect(1);
  EXPECT_EQ(ReadFile(maps + "A.TXT"), "old notes");
}

TEST_F(MapWorkshop, NotesAreShownAndSavedByTheMemosLineRules) {
  const struct {
    const char* name;
    std::string file;
    std::string shown;
  } cases[] = {
      {"LF only", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"CR only", "one\rtwo", "one\r\ntwo"},
      {"DOS characters", "\xC9\xCD\xBB\r\n\x80\xFF", "\xC9\xCD\xBB\r\n\x80\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(maps + "A.TXT", c.file);
    StartUp();
    EXPECT_EQ(view->MemoText(), c.shown);
    List().UserSelect(1);
    EXPECT_EQ(ReadFile(maps + "A.TXT"), c.shown);
  }
}

TEST_F(MapWorkshop, NotesWithANulByteShowUpToItAndAreNotCutShortUnlessEdited) {
  const std::string file("one\r\ntwo\0three", 13);
  WriteFile(maps + "A.TXT", file);
  StartUp();
  EXPECT_EQ(view->MemoText(), "one\r\ntwo");
  // Looking at the notes and moving on, or ending the program, keeps every byte.
  List().UserSelect(1);
  EXPECT_EQ(ReadFile(maps + "A.TXT"), file);
  List().UserSelect(0);
  launcher->FormDestroy();
  EXPECT_EQ(ReadFile(maps + "A.TXT"), file);

  // Notes the player edited are saved as the memo shows them.
  StartUp();
  view->UserTypeMemo("one\r\ntwo\r\nthree");
  List().UserSelect(1);
  EXPECT_EQ(ReadFile(maps + "A.TXT"), "one\r\ntwo\r\nthree");
}

TEST_F(MapWorkshop, SelectingSameEntryAgainDoesNotRunChange) {
  StartUp();
  List().UserSelect(1);
  view->UserTypeMemo("typed for B");
  List().UserSelect(1);
  EXPECT_FALSE(Exists(maps + "B.TXT"));
  EXPECT_EQ(view->MemoText(), "typed for B");
}

TEST_F(MapWorkshop, FailedSaveKeepsOldNotesMemoAndNotesPath) {
  WriteFile(maps + "A.TXT", "old notes", 0444);
  StartUp();
  view->UserTypeMemo("new notes");
  EXPECT_EQ(ErrorOf([&] { List().UserSelect(1); }), "Cannot create file " + maps + "A.TXT");
  EXPECT_EQ(ReadFile(maps + "A.TXT"), "old notes");
  EXPECT_EQ(view->MemoText(), "new notes");
  EXPECT_EQ(State().MapInfFile, maps + "A.TXT");
}

TEST_F(MapWorkshop, NotesThatOutgrowTheMemoWhenTheirLineEndsBecomeCrLfAreRefused) {
  // Each lone LF becomes CR LF in the memo: a file of half the capacity in LFs just fits,
  // one LF more does not, although the file itself is far below the capacity.
  WriteFile(maps + "A.TXT", "notes of A");
  WriteFile(maps + "B.TXT", std::string(kMemoCapacity / 2 + 1, '\n'));
  WriteFile(maps + "C.TXT", std::string(kMemoCapacity / 2, '\n'));
  WriteFile(maps + "C.MAP", "map C");
  StartUp();
  EXPECT_EQ(ErrorOf([&] { List().UserSelect(1); }), "Text exceeds memo capacity");
  // (Compared whole: a failure prints the sizes, not megabytes of line ends.)
  EXPECT_TRUE(view->MemoText() == "notes of A") << view->MemoText().size();
  EXPECT_EQ(State().MapInfFile, maps + "A.TXT");
  EXPECT_TRUE(ReadFile(maps + "B.TXT") == std::string(kMemoCapacity / 2 + 1, '\n'));
  EXPECT_EQ(ErrorOf([&] { List().UserSelect(2); }), "(no error)");
  EXPECT_EQ(view->MemoText().size(), kMemoCapacity);
}

TEST_F(MapWorkshop, NotesTooLargeForTheMemoKeepMemoAndNotesPath) {
  WriteFile(maps + "A.TXT", "notes of A");
  // A sparse file: huge to read, a few bytes on the disk.
  WriteFile(maps + "B.TXT", "");
  ASSERT_EQ(truncate((maps + "B.TXT").c_str(), off_t{1} << 31), 0);
  StartUp();
  EXPECT_EQ(ErrorOf([&] { List().UserSelect(1); }), "Text exceeds memo capacity");
  EXPECT_EQ(view->MemoText(), "notes of A");
  EXPECT_EQ(State().MapInfFile, maps + "A.TXT");
  // Nothing was saved over it.
  struct stat st;
  ASSERT_EQ(stat((maps + "B.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{1} << 31);
}

TEST_F(MapWorkshop, NotesFileFoundWithoutRegardToCaseIsTheOneWritten) {
  WriteFile(maps + "a.txt", "old");
  StartUp();
  EXPECT_EQ(view->MemoText(), "old");
  view->UserTypeMemo("new");
  List().UserSelect(1);
  EXPECT_EQ(ReadFile(maps + "a.txt"), "new");
  EXPECT_FALSE(Exists(maps + "A.TXT"));
}

// The maps folder is read once: the list and the notes of each selected map share that
// reading, at start-up, at every selection and at shut-down, while the folder stays as it was.
// A notes file the launcher writes, and a file someone else puts there, are seen next time.
TEST_F(MapWorkshop, TheMapsFolderIsReadOnceWhileItDoesNotChange) {
  WriteFile(maps + "a.txt", "notes of A");
  for (int i = 0; i < 50; ++i) WriteFile(maps + "M" + std::to_string(i) + ".MAP", "m");
  // The list is made in another folder, so that only the maps folder's readings count here.
  ASSERT_EQ(chdir(root.c_str()), 0);
  AgeFolder(maps);
  DirectoryOpenCounter counter(maps);
  ASSERT_TRUE(counter.Ok());
  StartUp();
  EXPECT_EQ(counter.Take(), 1);  // the list's reading, shared by the notes of the first map
  ASSERT_EQ(view->MemoText(), "notes of A");
  view->UserTypeMemo("");
  List().UserSelect(1);  // B.TXT does not exist
  EXPECT_EQ(counter.Take(), 0);
  EXPECT_EQ(view->MemoText(), "");
  List().UserSelect(0);  // A.TXT is a.txt
  EXPECT_EQ(counter.Take(), 0);
  EXPECT_EQ(view->MemoText(), "notes of A");
  EXPECT_EQ(State().MapInfFile, maps + "A.TXT");
  view->UserTypeMemo("");  // nothing to save: the folder stays as it was
  for (int i = 2; i < 40; ++i) List().UserSelect(i);
  EXPECT_EQ(counter.Take(), 0);

  // Notes the launcher writes for B are found when B is selected again.
  List().UserSelect(1);
  view->UserTypeMemo("notes of B");
  List().UserSelect(0);
  EXPECT_EQ(ReadFile(maps + "B.TXT"), "notes of B");
  List().UserSelect(1);
  EXPECT_EQ(view->MemoText(), "notes of B");
  // Notes someone else puts there for a map are found too.
  WriteFile(maps + "m2.tXt", "notes of M2");
  const auto& items = List().Items();
  const int m2 = static_cast<int>(std::find(items.begin(), items.end(), "M2.MAP") - items.begin());
  List().UserSelect(m2);
  EXPECT_EQ(view->MemoText(), "notes of M2");

  // Once the folder has stood still, a selection and the shut-down read it no more.
  view->UserTypeMemo("");
  AgeFolder(maps);
  List().UserSelect(5);
  counter.Take();
  List().UserSelect(6);
  EXPECT_EQ(counter.Take(), 0);
  launcher->FormDestroy();
  EXPECT_EQ(counter.Take(), 0);
}

TEST_F(MapWorkshop, NewMapsDirectorySavesShownNotesAndSelectsNothing) {
  StartUp();
  const std::string chexum = view->Caption(ValueLabel::kMapVal);
  view->UserTypeMemo("notes of A");
  const std::string other = root + "/other/";
  MakeDir(other);
  WriteFile(other + "C.MAP", "c");
  State().MapsDir = other;
  launcher->PointMapListAtMapsDir();

  EXPECT_EQ(ReadFile(maps + "A.TXT"), "notes of A");
  EXPECT_EQ(view->MemoText(), "");
  EXPECT_EQ(List().ItemIndex(), -1);
  EXPECT_EQ(List().Items(), std::vector<std::string>{"C.MAP"});
  EXPECT_EQ(view->Caption(ValueLabel::kMapVal), chexum);
  EXPECT_EQ(State().MapInfFile, ".TXT");

  // Text typed with no map selected goes to ".TXT" in the current directory.
  view->UserTypeMemo("no map");
  List().UserSelect(0);
  EXPECT_EQ(ReadFile(other + ".TXT"), "no map");

  // The same directory again changes nothing.
  view->UserTypeMemo("for C");
  launcher->PointMapListAtMapsDir();
  EXPECT_EQ(List().ItemIndex(), 0);
  EXPECT_EQ(view->MemoText(), "for C");
  EXPECT_FALSE(Exists(other + "C.TXT"));
}

}  // namespace
}  // namespace fnrx::test
