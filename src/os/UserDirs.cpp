// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/UserDirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/IOError.h"
#include "os/Paths.h"

namespace fnrx {

bool DirectoryTakesNewFiles(const std::string& dir) {
  if (dir.empty() || !DirectoryExists(dir)) return false;
  // access() answers for the real user and knows read-only mounts (EROFS).
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

unsigned long UserId() {
  return static_cast<unsigned long>(::getuid());
}

std::string UserHome() {
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') return env;
  if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return "";
}

namespace {

// A base directory of the XDG rules: the variable when it holds an absolute path (a relative
// one is invalid by the rules and is ignored), else the folder below the home directory
// ($HOME, else the user database); "" without a home directory either.
std::string XdgHome(const char* variable, const char* below_home) {
  const char* xdg = std::getenv(variable);
  if (xdg && xdg[0] == '/') return IncludeTrailingSeparator(xdg);
  const std::string home = UserHome();
  if (home.empty()) return "";
  return IncludeTrailingSeparator(home) + below_home + kPathSep;
}

}  // namespace

std::string UserConfigHome() {
  return XdgHome("XDG_CONFIG_HOME", ".config");
}

std::string UserCacheHome() {
  return XdgHome("XDG_CACHE_HOME", ".cache");
}

std::string UserStateHome() {
  return XdgHome("XDG_STATE_HOME", ".local/state");
}

void KeepDirectoryPrivate(const std::string& dir) {
  struct stat st {};
  std::string path = dir;
  while (path.size() > 1 && path.back() == kPathSep) path.pop_back();
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 077) == 0) return;
  if (::chmod(path.c_str(), st.st_mode & 0700) != 0) RaiseErrno(errno);
}

void ForceDirectories(const std::string& dir) {
  if (dir.empty()) return;
  // Each prefix ending before a separator, from the top down; the existing ones are passed.
  std::string path = dir;
  if (path.back() != kPathSep) path += kPathSep;
  for (std::size_t end = path.find(kPathSep, 1); end != std::string::npos;
       end = path.find(kPathSep, end + 1)) {
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0700) == 0) continue;
    const int err = errno;
    if (err == EEXIST) {
      if (DirectoryExists(part)) continue;
      RaiseErrno(ENOTDIR);  // a file where a folder must be
    }
    RaiseErrno(err);
  }
}

}  // namespace fnrx
