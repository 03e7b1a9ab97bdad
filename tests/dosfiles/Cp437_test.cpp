// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS character set in which notes are shown: every byte has its own character, and the
// characters turn back into the same bytes.
#include "dosfiles/Cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fnrx::test {
namespace {

// Splits a UTF-8 text into its characters (each as its bytes); fails on a broken sequence.
std::vector<std::string> Utf8Characters(const std::string& text) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > text.size()) {
      ADD_FAILURE() << "broken UTF-8 at byte " << i;
      return chars;
    }
    chars.push_back(text.substr(i, len));
    i += len;
  }
  return chars;
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const std::string utf8 = Cp437ToUtf8(bytes);
  const auto chars = Utf8Characters(utf8);
  ASSERT_EQ(chars.size(), 256u);
  EXPECT_EQ(std::set<std::string>(chars.begin(), chars.end()).size(), 256u);
  EXPECT_EQ(Utf8ToCp437(utf8), bytes);
}

TEST(Cp437, KnownCharacters) {
  const struct {
    const char* cp437;
    const char* utf8;
  } cases[] = {
      {"Duke 3D", "Duke 3D"}, {"\x80", "Ç"},           {"\x81", "ü"},    {"\x9B", "¢"},
      {"\xB0", "░"},          {"\xC9\xCD\xBB", "╔═╗"}, {"\xE1", "ß"},    {"\xE3", "π"},
      {"\xFE", "■"},          {"\xFF", "\u00A0"},      {"\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8) << c.utf8;
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

TEST(Cp437, CharactersWithoutByteBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp437("a€b"), "a?b");
  EXPECT_EQ(Utf8ToCp437("日本"), "??");
  EXPECT_EQ(Utf8ToCp437("x\xFFy"), "x?y");
  // A broken sequence costs only its own bytes, not the text after it.
  const std::string broken = Utf8ToCp437(
      "a\xE2\x82"
      "b");
  ASSERT_GE(broken.size(), 3u);
  EXPECT_EQ(broken.front(), 'a');
  EXPECT_EQ(broken.back(), 'b');
  EXPECT_EQ(broken.substr(1, broken.size() - 2).find_first_not_of('?'), std::string::npos);
}

}  // namespace
}  // namespace fnrx::test
