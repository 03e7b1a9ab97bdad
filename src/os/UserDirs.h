// SPDX-License-Identifier: GPL-3.0-or-later
// The user's own places, for a program installed where the user cannot write: whether a
// directory takes new files, the per-user configuration directory of the XDG base directory
// rules, and creating a directory with the folders above it.
#pragma once

#include <string>

namespace fnrx {

// True when dir is a directory in which this user can create files (write and search
// permission, on a file system that is not mounted read-only).
bool DirectoryTakesNewFiles(const std::string& dir);

// The user's home directory as given ($HOME when it is an absolute path, else the user
// database); "" when there is none.
std::string UserHome();

// The user id the launcher runs as (for names of folders that are this user's alone).
unsigned long UserId();

// The per-user configuration directory with a trailing separator: $XDG_CONFIG_HOME when it
// is an absolute path, else .config in the home directory ($HOME, else the user database);
// "" when there is no home directory either.
std::string UserConfigHome();
// The per-user cache directory with a trailing separator: $XDG_CACHE_HOME when it is an
// absolute path, else .cache in the home directory; "" when there is no home directory either.
std::string UserCacheHome();
// The per-user state directory with a trailing separator: $XDG_STATE_HOME when it is an
// absolute path, else .local/state in the home directory; "" when there is no home directory.
std::string UserStateHome();

// Creates dir and every missing folder above it, each with permission 0700 (readable by
// this user only, as the XDG rules ask). An existing directory is left as it is. Raises the
// I/O error that describes a failure (a file in the way, no permission).
void ForceDirectories(const std::string& dir);

// Takes the group's and others' permissions off the directory dir when this user owns it
// (a folder made by another program with the default mode); a link, another user's folder or
// anything but a directory is left alone. Raises the I/O error of a failed change.
void KeepDirectoryPrivate(const std::string& dir);

}  // namespace fnrx
