// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/Sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"

namespace fnrx {
namespace {

using test::TempDir;

TEST(Sha256, KnownDigestsOfBytes) {
  EXPECT_EQ(Sha256Hex(std::string()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex(std::string("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Longer than one read of a file, so the file's digest goes through several updates.
  const std::string million(1000000, 'a');
  EXPECT_EQ(Sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, AnOpenFilesDigestIsTheDigestOfItsWholeContentAndLeavesItsPosition) {
  TempDir dir;
  const std::string bytes = test::Pattern(150000, 7);  // more than one block
  test::WriteFile(dir / "A.MAP", bytes);
  const int fd = ::open((dir / "A.MAP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
  std::string raw;
  ASSERT_TRUE(Sha256OfFile(fd, raw));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1000);
  ::close(fd);
  ASSERT_EQ(raw.size(), 32u);
  // The raw digest and the hexadecimal one are the same number.
  std::string hex;
  for (unsigned char c : raw) {
    static const char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  EXPECT_EQ(hex, Sha256Hex(bytes));
}

TEST(Sha256, FileDigestMatchesBytesAndKeepsThem) {
  TempDir dir;
  const std::string bytes = test::Pattern(200000, 3);
  test::WriteFile(dir / "A.MAP", bytes);
  FileDigest d;
  std::string error, kept;
  ASSERT_TRUE(Sha256OfFile(dir / "A.MAP", 1 << 20, &d, &error, &kept)) << error;
  EXPECT_EQ(d.size, bytes.size());
  EXPECT_EQ(d.sha256, Sha256Hex(bytes));
  EXPECT_EQ(kept, bytes);
}

TEST(Sha256, RefusesWhatIsNotABoundedRegularFile) {
  TempDir dir;
  test::WriteFile(dir / "BIG.MAP", std::string(1001, 'x'));
  ASSERT_EQ(::mkfifo((dir / "PIPE.MAP").c_str(), 0600), 0);
  test::MakeDir(dir / "DIR.MAP");
  for (const char* name : {"BIG.MAP", "PIPE.MAP", "DIR.MAP", "MISSING.MAP"}) {
    FileDigest d;
    std::string error;
    // A FIFO with no writer would block a plain open; this must return at once.
    const std::string r = test::RunBounded(
        [&] {
          return Sha256OfFile(dir / name, 1000, &d, &error) ? std::string("accepted")
                                                            : std::string();
        },
        10);
    EXPECT_EQ(r, "") << name;
  }
}

}  // namespace
}  // namespace fnrx
