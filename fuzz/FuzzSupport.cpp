#include "FuzzSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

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

std::string WithoutLineBreakers(std::string text) {
  text.erase(
      std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\x1A'; }),
      text.end());
  return text;
}

}  // namespace fnrx::fuzz
