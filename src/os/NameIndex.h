// SPDX-License-Identifier: GPL-3.0-or-later
// The names of directories, each read once: a start is planned by trying many runs of words as
// file names, and on a case-sensitive file system a name that is not there is looked for in its
// directory without regard to case. Through one index, however many names are tried in a
// directory (a deleted map whose name holds a hundred words, in a folder of a hundred thousand
// maps), that directory is read at most once.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/Paths.h"

namespace fnrx {

class NameIndex {
 public:
  // As ResolveCase (Paths.h): path itself when it exists, else the entry of its directory
  // whose name equals its file name without regard to ASCII case (the lowest in byte order),
  // else path.
  std::string ResolveCase(const std::string& path);
  // True when the directory dir ("" is "/") holds no entry other than name itself whose name
  // equals name without regard to ASCII case.
  bool OnlyEntryOfItsName(const std::string& dir, const std::string& name);
  // The regular file (links followed) that path names, its case resolved as ResolveCase does;
  // "" when there is none. Answered from the directory's listing: a name that is not in it,
  // in any case, costs no call to the file system (a run of words that names no file), and
  // one that is costs one stat. An unreadable directory is asked name by name.
  std::string RegularFile(const std::string& path);

  // A hash of a name that ignores ASCII case (FNV-1a over its upper-case spelling), fed a byte
  // at a time: runs of words that grow from one another extend one hash instead of each being
  // made into a name of its own.
  static constexpr std::uint64_t kNameHashStart = 1469598103934665603ull;
  static std::uint64_t NameHashWith(std::uint64_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211ull;
  }
  // The same hash of a whole name.
  static std::uint64_t NameHash(std::string_view name) {
    std::uint64_t hash = kNameHashStart;
    for (const char c : name) hash = NameHashWith(hash, c);
    return hash;
  }

  // One directory's names as the index read them.
  class Listing {
   public:
    // False when no entry can be a name of size bytes with that hash in any case: the
    // directory was read and holds no such name, or it does not exist. A directory that exists
    // but cannot be read may hold any name.
    bool MayHold(std::size_t size, std::uint64_t hash) const;

   private:
    friend class NameIndex;
    bool readable = false;
    bool missing = false;  // opening it said that it (or a folder above it) is not there
    std::string names;     // every name of the directory, each followed by a NUL
    // A hash of each name that ignores ASCII case, and where the name starts; sorted.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash;
    std::bitset<256> sizes;   // the sizes of its names below 256 bytes
    bool long_names = false;  // a name of 256 bytes or more
  };
  // The listing of dir ("" is the current directory), read on first use and held for as long
  // as the index lives.
  const Listing& ListingOf(const std::string& dir);

 private:
  // The names of one upper-case spelling: how many, and the lowest in byte order.
  struct Spellings {
    std::size_t count = 0;
    std::string lowest;
    bool exact = false;  // one of them is the name as asked
  };
  static Spellings Find(const Listing& listing, const std::string& name);

  std::map<std::string, Listing> dirs_;
};

}  // namespace fnrx
