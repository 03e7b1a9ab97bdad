// SPDX-License-Identifier: GPL-3.0-or-later
// The memo's text rules and the byte-for-byte reading and writing of notes files.
#include "dosfiles/MemoText.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "os/IOError.h"

namespace fnrx::test {
namespace {

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(MemoText, FileBytesBecomeMemoText) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", ""},
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"lone LF", "a\nb\n", "a\r\nb\r\n"},
      {"lone CR", "a\rb", "a\r\nb"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb"},
      {"CR CR LF is two line ends", "a\r\r\nb", "a\r\n\r\nb"},
      {"NUL ends the text", std::string("ab\0c\nd", 6), "ab"},
      {"other bytes stay", "\x1A\x80\xFF\t", "\x1A\x80\xFF\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoTextFromFileBytes(c.bytes), c.text) << c.what;
}

TEST(MemoText, LineCountLeavesOutFinalEmptyLine) {
  const struct {
    std::string text;
    int lines;
  } cases[] = {
      {"", 0},       {"a", 1},          {"a\r\n", 1},     {"\r\n", 1},
      {"a\r\nb", 2}, {"a\r\nb\r\n", 2}, {"a\r\n\r\n", 2}, {"\r\n\r\n\r\n", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoLineCount(c.text), c.lines) << c.text;
}

TEST(NotesFile, ReadsAndWritesEveryByteUnchanged) {
  TempDir dir;
  const std::string bytes = AllBytes() + AllBytes();
  WriteFileBytes(dir / "A.TXT", bytes);
  EXPECT_EQ(ReadFile(dir / "A.TXT"), bytes);
  EXPECT_EQ(ReadFileBytes(dir / "A.TXT"), bytes);
  WriteFileBytes(dir / "A.TXT", "");
  EXPECT_EQ(ReadFile(dir / "A.TXT"), "");
}

TEST(NotesFile, ReadingWhatIsNoFileFailsToOpen) {
  TempDir dir;
  MakeDir(dir / "sub");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  for (const std::string& path : {dir / "missing.txt", dir / "sub", dir / "pipe"}) {
    try {
      ReadFileBytes(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
  }
}

TEST(NotesFile, FoundAndReplacedWithoutRegardToCase) {
  TempDir dir;
  WriteFile(dir / "e1l1.txt", "old", 0640);
  EXPECT_EQ(ReadFileBytes(dir / "E1L1.TXT"), "old");
  WriteFileBytes(dir / "E1L1.TXT", "new");
  EXPECT_EQ(ReadFile(dir / "e1l1.txt"), "new");
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"e1l1.txt"});
  struct stat st;
  ASSERT_EQ(stat((dir / "e1l1.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(NotesFile, ALinkOrSpecialFileIsNeverWrittenNorReplaced) {
  TempDir dir;
  WriteFile(dir / "real.txt", "old");
  ASSERT_EQ(symlink("real.txt", (dir / "A.TXT").c_str()), 0);
  ASSERT_EQ(symlink((dir / "real.txt").c_str(), (dir / "B.TXT").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "C.TXT").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "D.TXT").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "E.TXT").c_str(), 0644), 0);
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(NotesFileRefused(dir / name));
    EXPECT_EQ(ErrorOf([&] { WriteFileBytes(dir / name, "new"); }),
              "Cannot create file " + (dir / name));
  }
  EXPECT_EQ(ReadFile(dir / "real.txt"), "old");
  struct stat st;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) {
    ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  EXPECT_FALSE(NotesFileRefused(dir / "real.txt"));
  EXPECT_FALSE(NotesFileRefused(dir / "missing.txt"));
  EXPECT_EQ(ListNames(dir.Path()).size(), 6u);  // no scratch file left
}

TEST(NotesFile, FileThatCannotBeCreatedKeepsOldContent) {
  TempDir dir;
  WriteFile(dir / "ro.txt", "read-only notes", 0444);
  MakeDir(dir / "sub.txt");
  const std::string cases[] = {dir / "ro.txt", dir / "sub.txt", dir / "missing/A.TXT", ""};
  for (const auto& path : cases) {
    EXPECT_EQ(ErrorOf([&] { WriteFileBytes(path, "new"); }), "Cannot create file " + path);
  }
  EXPECT_EQ(ReadFile(dir / "ro.txt"), "read-only notes");
  EXPECT_EQ(ListNames(dir.Path()).size(), 2u);  // no scratch file left
}

// Lowers the file size limit for its lifetime, so that writes fail part-way with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_;
  sighandler_t old_handler_;
};

TEST(NotesFile, WriteFailingPartWayKeepsOldNotes) {
  TempDir dir;
  WriteFile(dir / "A.TXT", "old notes");
  {
    FileSizeLimit limit(16);
    try {
      WriteFileBytes(dir / "A.TXT", std::string(1000, 'x'));
      ADD_FAILURE() << "no error";
    } catch (const EInOutError&) {
    }
  }
  EXPECT_EQ(ReadFile(dir / "A.TXT"), "old notes");
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"A.TXT"});
}

}  // namespace
}  // namespace fnrx::test

namespace fnrx::test {
namespace {

// Bytes this process has read so far (the kernel's count of read() calls' bytes).
uint64_t BytesReadSoFar() {
  const std::string io = ReadFile("/proc/self/io");
  const std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

TEST(NotesFile, AFileLargerThanTheMemoIsRefusedBeforeAByteIsRead) {
  TempDir tmp;
  const std::string huge = tmp / "HUGE.TXT";
  WriteFile(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 30), 0);
  const std::string fits = tmp / "FITS.TXT";
  WriteFile(fits, std::string(kMemoCapacity, 'n'));
  const std::string report = RunBounded([&]() -> std::string {
    uint64_t before = BytesReadSoFar();
    const std::string said = MessageOf([&] { ReadFileBytes(huge); }, "read");
    uint64_t read = BytesReadSoFar() - before;
    if (said != kMemoCapacityMessage) return "huge: " + said;
    // Reading the count itself reads a few hundred bytes; the file none.
    if (read >= 65536) return "huge: read " + std::to_string(read) + " bytes first";
    before = BytesReadSoFar();
    if (ReadFileBytes(fits).size() != kMemoCapacity) return "fits: not read whole";
    read = BytesReadSoFar() - before;
    return read >= kMemoCapacity ? "" : "fits: the count sees no reads";
  });
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace fnrx::test
