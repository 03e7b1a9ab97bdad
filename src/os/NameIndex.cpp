// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/NameIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/Paths.h"

namespace fnrx {

namespace {

// One spelling of a directory for every way it is named ("/a/b", "/a/b/").
std::string DirKey(const std::string& dir) {
  std::string key = dir.empty() ? std::string(".") : dir;
  while (key.size() > 1 && key.back() == kPathSep) key.pop_back();
  return key;
}

}  // namespace

const NameIndex::Listing& NameIndex::ListingOf(const std::string& dir) {
  const std::string key = DirKey(dir);
  auto known = dirs_.find(key);
  if (known != dirs_.end()) return known->second;
  Listing& listing = dirs_[key];
  if (DIR* d = ::opendir(key.c_str())) {
    listing.readable = true;
    while (const dirent* e = ::readdir(d)) {
      const std::size_t size = std::strlen(e->d_name);
      listing.by_hash.emplace_back(NameHash(std::string_view(e->d_name, size)),
                                   static_cast<std::uint32_t>(listing.names.size()));
      listing.names.append(e->d_name, size + 1);
      if (size < listing.sizes.size())
        listing.sizes.set(size);
      else
        listing.long_names = true;
    }
    ::closedir(d);
    std::sort(listing.by_hash.begin(), listing.by_hash.end());
  } else {
    listing.missing = errno == ENOENT || errno == ENOTDIR;
  }
  return listing;
}

bool NameIndex::Listing::MayHold(std::size_t size, std::uint64_t hash) const {
  if (!readable) return !missing;
  if (size < sizes.size() ? !sizes.test(size) : !long_names) return false;
  const auto at =
      std::lower_bound(by_hash.begin(), by_hash.end(), std::make_pair(hash, std::uint32_t{0}));
  return at != by_hash.end() && at->first == hash;
}

NameIndex::Spellings NameIndex::Find(const Listing& listing, const std::string& name) {
  Spellings found;
  const std::uint64_t hash = NameHash(name);
  auto at = std::lower_bound(listing.by_hash.begin(), listing.by_hash.end(),
                             std::make_pair(hash, std::uint32_t{0}));
  for (; at != listing.by_hash.end() && at->first == hash; ++at) {
    const std::string entry = listing.names.c_str() + at->second;
    if (!EqualIgnoringCase(entry, name)) continue;
    found.exact |= entry == name;
    if (found.count++ == 0 || entry < found.lowest) found.lowest = entry;
  }
  return found;
}

std::string NameIndex::ResolveCase(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) == 0) return path;
  const std::string dir = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  if (name.empty() || name == "." || name == "..") return path;
  const Spellings found = Find(ListingOf(dir), name);
  return found.count == 0 ? path : dir + found.lowest;
}

std::string NameIndex::RegularFile(const std::string& path) {
  std::string found = path;
  const std::string dir = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  if (path.empty() || name.empty() || name == "." || name == "..") return std::string();
  const Listing& listing = ListingOf(dir);
  if (listing.readable) {
    const Spellings spellings = Find(listing, name);
    if (spellings.count == 0) return std::string();
    if (!spellings.exact) found = dir + spellings.lowest;
  } else {
    found = ResolveCase(path);
  }
  struct stat st;
  if (::stat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return found;
}

bool NameIndex::OnlyEntryOfItsName(const std::string& dir, const std::string& name) {
  const Listing& listing = ListingOf(dir.empty() ? std::string(1, kPathSep) : dir);
  if (!listing.readable) return false;
  const Spellings found = Find(listing, name);
  return found.count == 0 || (found.count == 1 && found.lowest == name);
}

}  // namespace fnrx
