// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/IOError.h"

namespace fnrx {

std::string GetCurrentDir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    if (errno != ERANGE) RaiseErrno(errno);
    buf.resize(buf.size() * 2);
  }
}

void CheckDirectoryEnterable(const std::string& path) {
  // The checks chdir makes, in its order: the path resolves, names a directory, and may be
  // searched.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) RaiseErrno(errno);
  if (!S_ISDIR(st.st_mode)) RaiseErrno(ENOTDIR);
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) RaiseErrno(errno);
}

std::string EnterableDirectory(const std::string& path, const std::string& base) {
  if (path.empty()) RaiseErrno(ENOENT);
  const std::string full = path[0] == kPathSep || base.empty() ? path : base + kPathSep + path;
  CheckDirectoryEnterable(full);
  char* real = ::realpath(full.c_str(), nullptr);
  if (!real) RaiseErrno(errno);
  std::string out(real);
  std::free(real);
  return out;
}

std::string ExpandFileName(const std::string& path) {
  std::string full = (!path.empty() && path[0] == kPathSep) ? path : GetCurrentDir() + "/" + path;
  const bool trailing = !path.empty() && path.back() == kPathSep;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find(kPathSep, start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += kPathSep + p;
  if (out.empty() || trailing) out += kPathSep;
  return out;
}

std::string ExtractFilePath(const std::string& path) {
  std::size_t pos = path.rfind(kPathSep);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
  std::size_t pos = path.rfind(kPathSep);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string IncludeTrailingSeparator(const std::string& path) {
  if (!path.empty() && path.back() == kPathSep) return path;
  return path + kPathSep;
}

std::string FoldAsciiCase(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string ResolveCase(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) == 0) return path;
  const std::string dir = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  if (name.empty() || name == "." || name == "..") return path;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return path;
  // Several entries can differ from the name only in case; take the lowest in byte order so
  // that the choice does not depend on the directory's order.
  std::string best;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || e->d_name < best))
      best = e->d_name;
  }
  ::closedir(d);
  return best.empty() ? path : dir + best;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(ResolveCase(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FileGetAttr(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(ResolveCase(path).c_str(), &st) != 0) return -1;
  int attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  return attr;
}

void RenameFile(const std::string& from, const std::string& to) {
  const std::string src = ResolveCase(from);
  // A target that exists in another case is the same name to the launcher: it is not replaced.
  const std::string dst = ResolveCase(to);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) RaiseErrno(errno);
  // File systems without the no-replace rename: a hard link fails on an existing target too.
  if (::link(src.c_str(), dst.c_str()) != 0) RaiseErrno(errno);
  if (::unlink(src.c_str()) != 0) {
    int err = errno;
    ::unlink(dst.c_str());
    RaiseErrno(err);
  }
}

bool DeleteFile(const std::string& path) {
  return !path.empty() && ::unlink(ResolveCase(path).c_str()) == 0;
}

std::string ExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) RaiseErrno(errno);
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

}  // namespace fnrx
