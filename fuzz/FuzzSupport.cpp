// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

namespace fnrx::fuzz {

namespace {

void RemoveScratch() {
  const std::string& dir = ScratchDir();
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = base + "/fnrx-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) Fail("mkdtemp", templ);
    return templ;
  }();
  static const bool registered = (std::atexit(RemoveScratch), true);
  (void)registered;
  return dir;
}

std::vector<std::string> ReferenceLines(const std::string& bytes) {
  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t cr = data.find('\r', i);
    if (cr == std::string::npos) {
      lines.push_back(data.substr(i));
      break;
    }
    lines.push_back(data.substr(i, cr - i));
    i = cr + 1;
    if (i < data.size() && data[i] == '\n') ++i;
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

void ExpectSpecialFilesRefused(const std::string& bytes,
                               const std::function<void(const std::string&)>& read) {
  const std::string fifo = ScratchDir() + "/fifo";
  const std::string zero = ScratchDir() + "/zero";
  static const bool made = [&] {
    unlink(fifo.c_str());
    unlink(zero.c_str());
    return mkfifo(fifo.c_str(), 0600) == 0 && symlink("/dev/zero", zero.c_str()) == 0;
  }();
  if (!made) Fail("cannot make the special files");
  // A writer keeps the FIFO open and full of the input, as a hostile program could.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  if (writer < 0) Fail("cannot open the FIFO");
  if (!bytes.empty() && write(writer, bytes.data(), bytes.size()) < 0) Fail("FIFO write");
  for (const std::string* path : {&fifo, &zero}) {
    bool refused = false;
    try {
      read(*path);
    } catch (const std::exception&) {
      refused = true;
    }
    FNRX_CHECK(refused, *path + " was read");
  }
  close(writer);
}

std::string ReadWhole(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail("cannot reopen", path);
  std::string bytes;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

std::string PlaceFile(const std::string& name, const std::string& bytes, bool via_link) {
  const std::string path = ScratchDir() + "/" + name;
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot create", path);
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    Fail("short write", path);
  close(fd);
  if (!via_link) return path;
  const std::string link = ScratchDir() + "/link-" + name;
  unlink(link.c_str());
  if (symlink(name.c_str(), link.c_str()) != 0) Fail("cannot link", link);
  return link;
}

std::string WithoutLineBreakers(std::string text) {
  text.erase(
      std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\x1A'; }),
      text.end());
  return text;
}

}  // namespace fnrx::fuzz
