// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up puts right after a session that did not end (a kill, a crash): only what the
// record of that session (SessionRecord.h) names and only what it can prove is still the file
// that session made. Everything else is left alone.
//
// Scratch files   Removed when still the very file made (a regular file of this user with one
//                 link, same device and inode); a file merely named like one stays.
// Hidden driver   Gets its name back when still the very file renamed, and only when no file
//                 has that name now (a no-replace rename).
// Map out         The working copy counts only when it is a regular file of this user with one
//                 link, the very file Build made (same device and inode). When its content
//                 differs from what Build copied (its hash; dates do not count), it is an
//                 editor's save or a file someone else put there, and nothing tells which: it
//                 is kept under a new free name beside the map ("STEM~N.EXT", 8.3, so the
//                 DOS game can still be given it; never replacing a file, nor twinning one in
//                 another case) and the map stays as it was. An unchanged copy is removed when
//                 the map it came from is unchanged.
// Telling         What was moved, kept under a new name or left alone is told once, one
//                 message each; then the record is forgotten, so later commands work as
//                 usual.
#pragma once

#include <string>
#include <vector>

#include "launcher/SessionRecord.h"

namespace fnrx {

// Settles one left session's record; returns the messages for the player. Forgets the record.
std::vector<std::string> SettleLeftSession(LeftSession& session);

// Settles every session in folder whose launcher no longer runs, except own; the messages.
std::vector<std::string> RecoverLeftSessions(const std::string& folder, const std::string& own);

// The n-th name tried for keeping a changed copy of path beside it: an 8.3 name "STEM~N.EXT",
// the stem cut from path's own (its letters, digits, '_' and '-'; "MAP" when none is left).
std::string RecoveredName(const std::string& path, int n);

}  // namespace fnrx
