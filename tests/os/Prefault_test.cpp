// SPDX-License-Identifier: GPL-3.0-or-later
// Making a block present before it is filled changes nothing in what it holds.
#include "os/Prefault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace fnrx {
namespace {

TEST(Prefault, KeepsWhatTheBlockHolds) {
  std::vector<std::uint8_t> block(3 * 1024 * 1024 + 123);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 131);
  const std::vector<std::uint8_t> before = block;
  PrefaultForWriting(block.data(), block.size());
  PrefaultForWriting(block.data() + 4097, 700 * 1024);  // not on page boundaries
  PrefaultForWriting(block.data() + 10, 100);           // too small to be worth it
  PrefaultForWriting(nullptr, 1 << 20);
  EXPECT_EQ(block, before);
  // Reserved but not yet written: still writable as usual afterwards.
  std::vector<std::uint64_t> grown;
  grown.reserve(1 << 18);
  PrefaultForWriting(grown.data(), grown.capacity() * sizeof(std::uint64_t));
  for (std::uint64_t i = 0; i < (1 << 18); ++i) grown.push_back(i * i);
  EXPECT_EQ(grown[12345], 12345ull * 12345ull);
}

}  // namespace
}  // namespace fnrx
