// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "launcher/CurrentFolder.h"
#include "launcher/LauncherState.h"
#include "launcher/Settings.h"
#include "os/IOError.h"
#include "os/Paths.h"
#include "os/Prefault.h"

namespace fnrx {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Order of the list: without regard to ASCII case; names equal that way by their bytes, so the
// order never depends on the folder's.
bool ListOrder(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(LowerAscii(a[i]));
    unsigned char cb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Eight bytes of name from from on, in lower case, as one number (high byte first, zeros past
// the name's end): numbers made so compare as the bytes would.
std::uint64_t KeyBytes(std::string_view name, std::size_t from) {
  std::uint64_t key = 0;
  for (std::size_t b = from; b < from + 8; ++b)
    key = (key << 8) | (b < name.size() ? static_cast<unsigned char>(LowerAscii(name[b])) : 0u);
  return key;
}

// How many entries a listing goes through between two looks at its cancel token.
constexpr std::size_t kEntriesBetweenLooks = 4096;

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  // The usual mask, '*' and a plain ending ("*.MAP"), is the name's ending compared.
  if (!mask.empty() && mask[0] == '*' && mask.find_first_of("*?", 1) == std::string_view::npos) {
    const std::string_view ending = mask.substr(1);
    if (name.size() < ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i)
      if (LowerAscii(tail[i]) != LowerAscii(ending[i])) return false;
    return true;
  }
  // Iterative wildcard match with one backtracking point for the last '*'.
  std::size_t n = 0, m = 0;
  std::size_t star = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_n = n;
    } else if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string::npos) {
      m = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<std::string> ListFolder(FolderIndex& index, const std::string& dir,
                                    std::string_view mask, const CancelToken* cancel) {
  const std::vector<FolderIndex::Entry>& entries = index.EntriesOf(dir);
  // The listed entries, each with its first sixteen bytes in lower case as two numbers (high
  // byte first, zeros past a shorter name's end): ordered by those, names are in the list's
  // order but where both are equal, and only there are the names compared. A DOS name (at
  // most twelve bytes) is thus compared whole as two numbers. A record is the numbers and the
  // entry's place, no more: a hundred thousand of them are sorted and dropped again at once.
  struct Listed {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t entry;
  };
  std::vector<Listed> listed;
  listed.reserve(entries.size());
  PrefaultForWriting(listed.data(), listed.capacity() * sizeof(Listed));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i % kEntriesBetweenLooks == 0 && IsCancelled(cancel)) break;
    const FolderIndex::Entry& entry = entries[i];
    const std::string_view name = entry.name();
    // Hidden entries (a leading dot, which also covers "." and "..") are not listed.
    if (name.empty() || name[0] == '.') continue;
    if (!MatchesMask(name, mask)) continue;
    // Listed are files, also through a link; directories and special files are not. The
    // entry's own type answers that without a stat() unless it is a link or not known.
    if (entry.type != DT_REG) {
      struct stat st;
      if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) continue;
      if (stat((IncludeTrailingSeparator(dir) + std::string(name)).c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
    }
    listed.push_back(Listed{KeyBytes(name, 0), KeyBytes(name, 8), static_cast<std::uint32_t>(i)});
  }
  std::sort(listed.begin(), listed.end(), [&entries](const Listed& a, const Listed& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return ListOrder(entries[a.entry].name(), entries[b.entry].name());
  });
  std::vector<std::string> names;
  names.reserve(listed.size());
  PrefaultForWriting(names.data(), names.capacity() * sizeof(std::string));
  for (const Listed& l : listed) names.emplace_back(entries[l.entry].name());
  return names;
}

ListingAhead::ListingAhead(std::string dir, std::string mask)
    : dir_(std::move(dir)), mask_(std::move(mask)), task_([this](const CancelToken& cancel) {
        Listing listing;
        listing.names = ListFolder(listing.index, dir_, mask_, &cancel);
        return listing;
      }) {}

std::optional<std::vector<std::string>> ListingAhead::Take(const std::string& dir,
                                                           const std::string& mask,
                                                           FolderIndex& index) {
  std::optional<Listing> listing;
  try {
    listing = task_.WaitForResult();
  } catch (const std::exception&) {
    // The caller's own reading gives the error, if there still is one.
    return std::nullopt;
  }
  if (!listing || dir != dir_ || !EqualIgnoringCase(mask, mask_) || !listing->index.Holds(dir))
    return std::nullopt;
  index = std::move(listing->index);
  return std::move(listing->names);
}

std::unique_ptr<ListingAhead> ListMapsFolderAhead(
    const std::function<std::string()>& find_settings_path) {
  try {
    LauncherState state;
    ReadSettings(state, find_settings_path());
    if (state.MapsDir.empty()) return nullptr;
    // The folder as the map list will name it: entered the same way, links resolved.
    CurrentFolder folder;
    folder.Enter(state.MapsDir);
    if (folder.Path().empty() || folder.Path()[0] != kPathSep) return nullptr;
    return std::make_unique<ListingAhead>(folder.Path(), kMapMask);
  } catch (const std::exception&) {
    // The start-up finds and reads the settings itself and says what is wrong with them.
    return nullptr;
  }
}

}  // namespace fnrx
