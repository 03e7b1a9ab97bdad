// SPDX-License-Identifier: GPL-3.0-or-later
// Files the benchmarks work on, made once in a scratch directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace fnrx::bench {

inline void MakeDirs(const std::string& path) {
  std::string partial;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty()) mkdir(partial.c_str(), 0755);
    }
    if (i < path.size()) partial += path[i];
  }
}

inline void PutFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

// A file of size bytes of varied content, written in 1 MiB pieces (kept when it has that size).
inline void PutSizedFile(const std::string& path, std::size_t size) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) == size) return;
  std::string chunk(1 << 20, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i)
    chunk[i] = static_cast<char>(i * 2654435761u >> 13);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(chunk.size(), size - done);
    if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) throw std::runtime_error("write");
    done += n;
  }
  close(fd);
}

inline std::string ReadAll(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

// A maps directory of count maps with mixed-case names ("e1L7.Map", "ZOO12.MAP", ...) and one
// other file (a notes file or a backup) for every four maps. Kept when it exists complete.
inline void PutMapsDir(const std::string& dir, int count) {
  const std::string done_mark = dir + "/.complete";
  if (access(done_mark.c_str(), F_OK) == 0) return;
  MakeDirs(dir);
  static const char* const kStems[] = {"e1l", "Zoo", "DUKE", "hOLLyWooD", "Map", "z", "CTF_", "dm"};
  static const char* const kExts[] = {".MAP", ".map", ".Map", ".mAP"};
  for (int i = 0; i < count; ++i) {
    const std::string stem = std::string(kStems[i % 8]) + std::to_string(i * 7919 % 1000003);
    PutFile(dir + "/" + stem + kExts[(i / 8) % 4], "");
    if (i % 4 == 0) PutFile(dir + "/" + stem + (i % 8 ? ".TXT" : ".MAP.BAK"), "");
  }
  PutFile(done_mark, "");
}

}  // namespace fnrx::bench
