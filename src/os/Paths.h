// SPDX-License-Identifier: GPL-3.0-or-later
// Paths and files: the platform's separator, expanding and splitting paths, the current
// directory, existence and attribute tests, renames that never replace, deletion, and the
// lookup of a file name without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace fnrx {

// The platform's path separator, used wherever a directory and a name are joined.
constexpr char kPathSep = '/';

// Attribute bits of a path.
constexpr int kAttrReadOnly = 0x01;
constexpr int kAttrDirectory = 0x10;

// The full path of path, relative to the current directory; a trailing separator stays and
// "." and ".." components are resolved by name (links are not followed).
std::string ExpandFileName(const std::string& path);
// The directory part of path including its trailing separator ("" when there is none).
std::string ExtractFilePath(const std::string& path);
// The file-name part of path (after the last separator).
std::string ExtractFileName(const std::string& path);
// path with a separator appended unless it already ends with one.
std::string IncludeTrailingSeparator(const std::string& path);

std::string GetCurrentDir();
// Raises the I/O error that changing into path would raise (a missing directory, a file, no
// search permission), without changing the process's current directory.
void CheckDirectoryEnterable(const std::string& path);
// The whole path of the directory at path, links resolved, as the current directory would read
// after changing into it (a relative path is taken in base); raises the I/O error that changing
// into it would raise. Nothing is entered.
std::string EnterableDirectory(const std::string& path, const std::string& base);

// c as an upper-case ASCII letter when it is a lower-case one. Inline: folder listings and
// look-ups call it for every byte of a hundred thousand names.
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// name with its ASCII capitals made small: a key under which names that differ only in ASCII
// case meet.
std::string FoldAsciiCase(const std::string& name);
// True when a and b are equal without regard to ASCII case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The path itself when it exists, otherwise an entry of its directory whose name equals its
// file name without regard to ASCII case (the first in directory order), otherwise path.
std::string ResolveCase(const std::string& path);

// True when a file (not a directory) exists at path (case-insensitive lookup).
bool FileExists(const std::string& path);
// True when path names an existing directory.
bool DirectoryExists(const std::string& path);
// Attribute bits of path (kAttrReadOnly: no owner write permission; kAttrDirectory), or -1
// when it does not exist.
int FileGetAttr(const std::string& path);

// Renames from to to, never replacing an existing to; raises the I/O error on failure.
void RenameFile(const std::string& from, const std::string& to);
// Deletes a file; false on failure.
bool DeleteFile(const std::string& path);

// The full path of the running executable.
std::string ExecutablePath();

}  // namespace fnrx
