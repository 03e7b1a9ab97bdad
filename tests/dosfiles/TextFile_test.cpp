// SPDX-License-Identifier: GPL-3.0-or-later
// The text-file rules the settings file and the game's configuration files are read with.
#include "dosfiles/TextFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "TestSupport.h"
#include "dosfiles/MemoText.h"
#include "os/IOError.h"

namespace fnrx {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(TextLines, LineEndsFollowTheOldRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", {}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"lone cr ends a line", "a\rb\r", {"a", "b"}},
      {"lone lf is a character", "a\nb\r\n", {"a\nb"}},
      {"lf only file is one line", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"ctrl-z ends the file",
       "a\r\nb\x1A"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"ctrl-z at line start", "a\r\n\x1A\r\nb", {"a"}},
      {"empty lines kept", "\r\n\r\nx", {"", "", "x"}},
      {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
      {"high bytes pass", "\xE9\xFF\x01\r\n", {"\xE9\xFF\x01"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitTextLines(c.bytes), c.lines) << c.name;
  }
}

TEST(TextLines, ReadingAtTheEndGivesEmptyTextWithoutError) {
  TextReader r = TextReader::FromBytes("only\r\n");
  EXPECT_EQ(r.ReadLn(), "only");
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.ReadLn(), "");
  EXPECT_EQ(r.ReadLineText(10), "");
  EXPECT_EQ(r.ReadNumber().value, 0);
}

TEST(TextLines, ReadingAtMostNCharactersThenSkippingTheRest) {
  TextReader r = TextReader::FromBytes("ABCDEFGHIJKL\r\nnext\r\n");
  EXPECT_EQ(r.ReadLineText(10), "ABCDEFGHIJ");
  r.SkipLine();
  EXPECT_EQ(r.ReadLn(), "next");
}

TEST(NumberToken, ParsesLikeTheOldRunTime) {
  struct Case {
    std::string bytes;
    int32_t value;
    bool ok;
  } cases[] = {
      {"3", 3, true},
      {"258", 258, true},
      {"  \t\r\n 42 rest", 42, true},
      {"+7", 7, true},
      {"-12", -12, true},
      {"$A", 10, true},
      {"$a", 10, true},
      {"$FFFFFFFF", -1, true},
      {"$80000000", INT32_MIN, true},
      {"$0000000012", 0x12, true},  // leading zeros are not significant
      {"$123456789", 0x12345678, false},
      {"2147483647", INT32_MAX, true},
      {"-2147483648", INT32_MIN, true},
      {"2147483648", 214748364, false},
      {"-5x", 5, false},
      {"1.", 1, false},
      {"x", 0, false},
      {"-", 0, false},
      {"$", 0, false},
      {"$G", 0, false},
      {"", 0, true},  // end of file: 0 without error
      {" \r\n \x1A"
       "5",
       0, true},  // Ctrl-Z ends the file before the token
  };
  for (const auto& c : cases) {
    TextReader r = TextReader::FromBytes(c.bytes);
    TextReader::Number n = r.ReadNumber();
    EXPECT_EQ(n.value, c.value) << "'" << c.bytes << "'";
    EXPECT_EQ(n.ok, c.ok) << "'" << c.bytes << "'";
  }
}

TEST(NumberToken, TokenEndsAtBlankOrAfter32BytesAndLeavesTheRest) {
  TextReader r = TextReader::FromBytes("12 34\r\n");
  EXPECT_EQ(r.ReadNumber().value, 12);
  EXPECT_EQ(r.ReadLineText(), " 34");

  TextReader longer = TextReader::FromBytes(std::string(32, '1') + "99");
  EXPECT_FALSE(longer.ReadNumber().ok);  // 32 digits do not fit
  TextReader::Number rest = longer.ReadNumber();
  EXPECT_TRUE(rest.ok);
  EXPECT_EQ(rest.value, 99);
}

TEST(TextFiles, ReaderReadsAFileThroughItsBufferAcrossBoundaries) {
  TempDir dir;
  std::string big;
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(i % 13, 'x');
    expected.push_back(line);
    big += line + "\r\n";
  }
  WriteFile(dir / "big.txt", big);
  TextReader r(dir / "big.txt");
  std::vector<std::string> got;
  while (!r.Eof()) got.push_back(r.ReadLn());
  EXPECT_EQ(got, expected);
}

TEST(TextFiles, OpeningMissingOrDirectoryGivesTheIOError) {
  TempDir dir;
  try {
    TextReader r(dir / "missing.ini");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), 2);
    EXPECT_STREQ(e.what(), "File not found");
  }
  EXPECT_THROW(TextReader r(dir.Path()), EInOutError);
}

TEST(TextFiles, WriterWritesItsBytesIntoTheFileFoundInAnyCase) {
  TempDir dir;
  WriteFile(dir / "duke3d.cfg", "old");
  {
    TextWriter w(dir / "DUKE3D.CFG");
    w.Write("a\r\n\r\n");
    w.Close();
  }
  EXPECT_EQ(ReadFile(dir / "duke3d.cfg"), "a\r\n\r\n");
  EXPECT_FALSE(test::Exists(dir / "DUKE3D.CFG"));
}

TEST(TextFiles, WriterRefusesAReadOnlyFileEvenForRoot) {
  TempDir dir;
  WriteFile(dir / "ro.ini", "keep", 0444);
  try {
    TextWriter w(dir / "ro.ini");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_EQ(ReadFile(dir / "ro.ini"), "keep");
}

TEST(TextFiles, AtomicWriterLeavesTheOldFileWholeWhenTheWriteFails) {
  TempDir dir;
  const std::string old(1000, 'o');
  WriteFile(dir / "notes.txt", old);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  bool failed = false;
  try {
    TextWriter w(dir / "notes.txt");
    w.Write(std::string(200000, 'n'));
    w.Close();
  } catch (const EInOutError& e) {
    failed = true;
    EXPECT_STREQ(e.what(), "I/O error 112");
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadFile(dir / "notes.txt"), old);
  // No temporary file is left behind.
  EXPECT_EQ(system(("test $(ls -A '" + dir.Path() + "' | wc -l) -eq 1").c_str()), 0);
}

// Reading: nothing but a regular file is read, no open blocks, no line or file fills the
// memory. Each read runs in a child with a time limit, so a hang fails instead of hanging.
TEST(TextFiles, ReadsNeverBlockAndAreBounded) {
  TempDir tmp;
  const struct { std::string dir; } s{tmp / "dir/"};
  test::MakeDir(s.dir);
  test::MakeDir(tmp / "home");
  WriteFile(tmp / "home/.bashrc", "export PATH=/usr/bin\n", 0644);
  ASSERT_EQ(mkfifo((s.dir + "fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", (s.dir + "zero").c_str()), 0);
  ASSERT_EQ(symlink("fifo", (s.dir + "fifolink").c_str()), 0);
  WriteFile(s.dir + "long", std::string(kMaxTextLine + 1, 'x') + "\r\nnext\r\n");
  WriteFile(s.dir + "longest",
            std::string(kMaxTextLine, 'x') + "\r\n" + std::string(kMaxTextLine, '\n') + "\r\n");
  WriteFile(s.dir + "sparse", "");
  ASSERT_EQ(truncate((s.dir + "sparse").c_str(), off_t{16} << 30), 0);
  ASSERT_EQ(symlink("../home/.bashrc", (s.dir + "link").c_str()), 0);

  auto lines = [](const std::string& path) {
    return test::RunBounded([&] {
      return test::MessageOf(
          [&] {
            TextReader in(path);
            while (!in.Eof()) in.ReadLn();
          },
          "read");
    });
  };
  EXPECT_EQ(lines(s.dir + "fifo"), "File access denied");
  EXPECT_EQ(lines(s.dir + "fifolink"), "File access denied");
  EXPECT_EQ(lines(s.dir + "zero"), "File access denied");
  EXPECT_EQ(lines(s.dir + "long"), "Line longer than 65536 bytes in " + s.dir + "long");
  EXPECT_EQ(lines(s.dir + "longest"), "read");
  EXPECT_EQ(lines(s.dir + "sparse"), "Line longer than 65536 bytes in " + s.dir + "sparse");
  EXPECT_EQ(lines(s.dir + "link"), "read");  // a link to a regular file is read

  auto notes = [](const std::string& path) {
    return test::RunBounded([&] { return test::MessageOf([&] { ReadFileBytes(path); }, "read"); });
  };
  EXPECT_EQ(notes(s.dir + "fifo"), "Cannot open file " + s.dir + "fifo");
  EXPECT_EQ(notes(s.dir + "zero"), "Cannot open file " + s.dir + "zero");
  EXPECT_EQ(notes(s.dir + "sparse"), "Text exceeds memo capacity");
  WriteFile(s.dir + "full", std::string(kMemoCapacity, 'n'));
  EXPECT_EQ(notes(s.dir + "full"), "read");
  WriteFile(s.dir + "over", std::string(kMemoCapacity + 1, 'n'));
  EXPECT_EQ(notes(s.dir + "over"), "Text exceeds memo capacity");
}

}  // namespace
}  // namespace fnrx
