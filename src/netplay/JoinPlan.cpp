// SPDX-License-Identifier: GPL-3.0-or-later
#include "netplay/JoinPlan.h"

#include <cstdint>
#include <cstring>

#include "maps/MapReader.h"
#include "os/DirectoryList.h"
#include "os/Paths.h"
#include "os/ReceivedFile.h"

namespace fnrx {

namespace {

// More entries than any maps folder holds; the search stops there.
constexpr std::size_t kMaxMapsFolderEntries = 1u << 20;

// Decides whether and with which map a host's game is joined. PlanJoin asks the host, compares
// scripts, looks for the host's map by content among the player's own, and only when none matches
// fetches it, has it checked by ReceivedMapRefusal and hands it to StoreReceivedMap. That one goes
// down from the maps folder through RECEIVED to a folder named after the digest and places the
// file there without replacing anything. The order matters: nothing is written before the scripts
// agree and the map has passed its check.
std::string Upper(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

// The size test asks for at least one character before the extension.
bool EndsWithMap(const std::string& name) {
  return name.size() > 4 && EqualIgnoringCase(name.substr(name.size() - 4), ".MAP");
}

// Opens (making it, mode 0700, when missing) the folder name inside the folder parent; a link
// or anything but a folder under that name is refused.
bool OpenOwnFolder(const OwnFolder& parent, const std::string& name, const std::string& shown,
                   OwnFolder* folder, std::string* error) {
  int err = 0;
  // Each failing step sets *error, which StoreReceivedMap returns as its reason. kNotAFolder alone
  // leaves the switch and gets the message at the end.
  switch (parent.Subfolder(name, folder, &err)) {
    case OwnFolder::SubfolderStep::kOpen:
      return true;
    case OwnFolder::SubfolderStep::kCannotMake:
      *error = "cannot create the folder " + shown + ": " + std::strerror(err);
      return false;
    case OwnFolder::SubfolderStep::kNotAFolder:
      break;
    case OwnFolder::SubfolderStep::kNotOwned:
      *error = "the received maps folder " + shown +
               " belongs to another user, who could swap the map in it; the launcher uses only "
               "a folder of your own there (remove it or make it yours)";
      return false;
    case OwnFolder::SubfolderStep::kOthersMayWrite:
      *error = "the received maps folder " + shown +
               " may be written by other users, who could swap the map in it; the launcher uses "
               "it only when no one else may write it (chmod go-w)";
      return false;
  }
  *error = "the received maps folder " + shown + " is a link or not a folder";
  return false;
}

// The first map in maps_dir (not below it) with this size and digest, or "".
std::string FindSameMap(const std::string& maps_dir, const FileDigest& want) {
  DirectoryListing listing;
  // A folder that cannot be listed counts as holding no such map, so PlanJoin goes on to fetch it.
  if (!ListDirectory(maps_dir, kMaxMapsFolderEntries, &listing)) return std::string();
  for (const DirectoryEntry& e : listing.entries) {
    if (e.kind != DirectoryEntry::Kind::kRegularFile || !EndsWithMap(e.name)) continue;
    const std::string path = maps_dir + e.name;
    std::uint64_t size = 0;
    // The size is compared first so that only files of the right length are read and hashed.
    if (KindOfPath(path, &size) != EntryKind::kRegularFile || size != want.size) continue;
    FileDigest d;
    std::string error;
    // A file that cannot be hashed is passed over. The name plays no part: the player's copy may
    // be called something else and is returned under its own name.
    if (Sha256OfFile(path, kMaxExchangedMapBytes, &d, &error) && d.sha256 == want.sha256)
      return path;
  }
  return std::string();
}

}  // namespace

std::string ReceivedMapRefusal(const std::string& bytes) {
  return DosGameRefusal(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string DifferingScripts(const GameDescription& host, const std::string& game_dir) {
  std::string differing;
  for (std::size_t i = 0; i < kGameScripts.size(); ++i) {
    ScriptEntry own;
    const std::string path = game_dir + kGameScripts[i];
    bool same;
    if (KindOfPath(path) == EntryKind::kNone) {
      same = !host.scripts[i].present;
    } else {
      std::string error;
      own.present = Sha256OfFile(path, kMaxScriptBytes, &own.digest, &error);
      // own.present is false when hashing failed, so an unreadable script differs even from a host
      // that has none.
      same = own.present && host.scripts[i].present &&
             own.digest.size == host.scripts[i].digest.size &&
             own.digest.sha256 == host.scripts[i].digest.sha256;
    }
    if (!same) differing += std::string(differing.empty() ? "" : ", ") + kGameScripts[i];
  }
  return differing;
}

Result<std::string> StoreReceivedMap(const std::string& maps_dir, const std::string& name,
                                     const std::string& bytes, const std::string& sha256,
                                     const CancelToken* cancel) {
  // The bytes must already have passed the map check and belong to sha256; neither is tested here.
  // The digest must be hex digits, as ParseDescription demands, because its start becomes a folder
  // name.
  if (!IsValidDosMapName(name) || sha256.size() != 64)
    return Failure{"the map's name is not a DOS map name"};
  // Nothing is made in the player's folders for an owner that has gone.
  if (IsCancelled(cancel)) return Failure{"the map was not kept: the join was cancelled"};
  // One spelling for the file, so "e1l1.map" and "E1L1.MAP" with the same content meet in one file
  // instead of two.
  const std::string dos_name = Upper(name);
  std::string error;
  int err = 0;
  // The maps folder itself must exist; only the two levels below it are made when missing.
  const OwnFolder maps = OwnFolder::OpenExisting(maps_dir, &err);
  if (!maps.IsOpen())
    return Failure{"cannot open the maps folder " + maps_dir + ": " + std::strerror(err)};
  const std::string received_shown = maps_dir + kReceivedMapsFolder;
  OwnFolder received;
  if (!OpenOwnFolder(maps, kReceivedMapsFolder, received_shown, &received, &error))
    return Failure{error};
  // The 16 digits only choose the folder. The full digest is compared below, so two maps that
  // share these digits are not taken for each other.
  const std::string sub = sha256.substr(0, 16);
  const std::string sub_shown = received_shown + "/" + sub;
  OwnFolder folder;
  if (!OpenOwnFolder(received, sub, sub_shown, &folder, &error)) return Failure{error};
  const std::string final_path = sub_shown + "/" + dos_name;

  // What is under the name already: nothing, the same map received before (used as it is),
  // or anything else (which stays as it is).
  enum class Existing { kNothing, kSameMap, kOther };
  // Called before writing and again when the name turns out to be taken, looking at the folder
  // anew each time. A file that cannot be hashed counts as kOther, so it is neither used nor
  // replaced.
  auto existing = [&] {
    const EntryKind kind = folder.KindOf(dos_name);
    if (kind == EntryKind::kNone) return Existing::kNothing;
    FileDigest d;
    std::string e;
    if (kind == EntryKind::kRegularFile &&
        Sha256OfFile(final_path, kMaxExchangedMapBytes, &d, &e) && d.sha256 == sha256)
      return Existing::kSameMap;
    return Existing::kOther;
  };
  const std::string other_content =
      final_path + " already exists with other content; it is left as it is";
  // Settles the usual repeat join without writing anything. It reserves nothing, so PlaceNewFile
  // can still find the name taken.
  switch (existing()) {
    case Existing::kSameMap:
      return final_path;
    case Existing::kOther:
      return Failure{other_content};
    case Existing::kNothing:
      break;
  }

  // Written under a scratch name and synced, and only then given the name, without replacing.
  switch (folder.PlaceNewFile(dos_name, bytes, 0644, &err, true, cancel)) {
    case OwnFolder::PlaceStep::kPlaced:
      break;
    case OwnFolder::PlaceStep::kCannotCreate:
    case OwnFolder::PlaceStep::kCannotWrite:
      // err may be 0 here; the message then ends without a system reason.
      return Failure{"cannot write into " + sub_shown +
                     (err ? std::string(": ") + std::strerror(err) : "")};
    case OwnFolder::PlaceStep::kNameTaken:
      // The same map, received meanwhile, is used; anything else stays as it is.
      switch (existing()) {
        case Existing::kSameMap:
          return final_path;
        case Existing::kOther:
          return Failure{other_content};
        case Existing::kNothing:
          // The name was taken a moment ago and is free again. There is no second try; the join
          // fails with this message.
          return Failure{final_path + " appeared while it was written"};
      }
      break;
    case OwnFolder::PlaceStep::kCannotName:
      return Failure{"cannot name " + final_path + ": " + std::strerror(err)};
  }
  return final_path;
}

JoinPlan PlanJoin(const std::string& address, unsigned port, const std::string& game_dir,
                  const std::string& maps_dir, const ExchangeClientLimits& limits,
                  const CancelToken* cancel) {
  JoinPlan plan;
  const std::string where = address + ":" + std::to_string(port);
  const HostGame host = AskHost(address, port, limits, cancel);
  // The plan goes back as it was made, with kAsBefore and no texts.
  if (host.outcome == HostGame::Outcome::kNoLauncher) return plan;
  // From here on refusal is the default: an early return needs only its reason, and each path that
  // succeeds must set kPlay itself.
  plan.outcome = JoinPlan::Outcome::kRefused;
  if (host.outcome == HostGame::Outcome::kRefused) {
    plan.refusal = "The game at " + where + " was not joined: " + host.reason + ".";
    return plan;
  }
  // Compared before anything about the map, so no map is searched for or fetched for a game that
  // would be refused anyway.
  const std::string differing = DifferingScripts(host.description, game_dir);
  if (!differing.empty()) {
    plan.refusal = "The game at " + where +
                   " was not joined: these game scripts differ from the host's: " + differing +
                   ". Every player needs the same scripts.";
    return plan;
  }
  const GameDescription& d = host.description;
  if (d.map_name.empty()) {
    plan.outcome = JoinPlan::Outcome::kPlay;
    plan.info = "The host plays no user map; neither do you.";
    return plan;
  }
  const std::string same = FindSameMap(maps_dir, d.map);
  if (!same.empty()) {
    plan.outcome = JoinPlan::Outcome::kPlay;
    plan.map_path = same;
    plan.info = "The host plays the map " + d.map_name + "; your map " + same + " is the same.";
    return plan;
  }
  // Holds the first failure of fetching, checking or storing; storing runs only while it is empty,
  // so a map that was refused is never written to disk.
  std::string why;
  const Result<std::string> fetched = FetchHostMap(address, port, d, limits, cancel);
  if (!fetched.Ok()) {
    why = fetched.Error();
  } else {
    const std::string refusal = ReceivedMapRefusal(fetched.Value());
    // The reader's reason is a sentence of its own.
    if (!refusal.empty()) why = "the host's map " + d.map_name + " cannot be played. " + refusal;
  }
  if (why.empty()) {
    const Result<std::string> stored =
        StoreReceivedMap(maps_dir, d.map_name, fetched.Value(), d.map.sha256, cancel);
    if (stored.Ok())
      plan.map_path = stored.Value();
    else
      why = stored.Error();
  }
  if (!why.empty()) {
    plan.refusal = "The game at " + where + " was not joined: " + why;
    // Some reasons are whole sentences that already end in a full stop, so one is added only where
    // it is missing.
    if (plan.refusal.back() != '.') plan.refusal += '.';
    return plan;
  }
  // Set only now that plan.map_path names a stored file.
  plan.outcome = JoinPlan::Outcome::kPlay;
  plan.info = "The host plays the map " + d.map_name + "; it was received and kept as " +
              plan.map_path + ".";
  return plan;
}

}  // namespace fnrx
