// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <vector>

namespace fnrx::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/fnrx-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  RemoveTree(path_);
}

StateHomeGuard::StateHomeGuard(const std::string& dir) {
  if (const char* old = std::getenv("XDG_STATE_HOME")) {
    had_ = true;
    saved_ = old;
  }
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
}

StateHomeGuard::~StateHomeGuard() {
  if (had_)
    ::setenv("XDG_STATE_HOME", saved_.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

CurrentDirGuard::CurrentDirGuard() {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) saved_ = buf;
}

CurrentDirGuard::~CurrentDirGuard() {
  if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
    // Nothing sensible to do in a destructor; the next test sets its own directory.
  }
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("write failed: " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
  return out;
}

std::string ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("mkdir failed: " + path);
}

void AgeFolder(const std::string& dir) {
  struct timespec times[2];
  if (clock_gettime(CLOCK_REALTIME, &times[0]) != 0) throw std::runtime_error("clock_gettime");
  times[0].tv_sec -= 60;
  times[1] = times[0];
  if (utimensat(AT_FDCWD, dir.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat failed: " + dir);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0755);  // a test may have made it read-only
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        RemoveTree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FixturePath(const std::string& relative) {
  return std::string(FNRX_FIXTURES_DIR) + "/" + relative;
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) throw std::runtime_error("realpath failed: " + path);
  std::string out = real;
  free(real);
  return out;
}

std::string RunBounded(const std::function<std::string()>& body, int seconds) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    }
    std::size_t done = 0;
    while (done < report.size()) {
      ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  bool timed_out = false;
  char buf[4096];
  for (int waited_ms = 0;;) {
    pollfd p = {fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready > 0) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;  // the child is done
      report.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    waited_ms += 100;
    if (waited_ms >= seconds * 1000) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timed_out) return "timed out";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended abnormally: " + report;
  return report;
}

namespace {

void DescribeInto(const std::string& dir, const std::string& prefix, std::string& out) {
  for (const std::string& name : ListNames(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    out += prefix + name + " mode=" + std::to_string(st.st_mode) +
           " ino=" + std::to_string(st.st_ino) + " size=" + std::to_string(st.st_size) +
           " mtime=" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
    // Content up to 16 MiB (a huge sparse file is told by its size, inode and time).
    if (S_ISREG(st.st_mode) && st.st_size <= (16 << 20)) out += ReadFile(path) + "\n";
    if (S_ISDIR(st.st_mode)) DescribeInto(path, prefix + name + "/", out);
  }
}

}  // namespace

std::string DescribeTree(const std::string& dir) {
  std::string out;
  DescribeInto(dir, "", out);
  return out;
}

std::string MessageOf(const std::function<void()>& f, const std::string& if_none) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return if_none;
}

std::string ErrorOf(const std::function<void()>& f) {
  return MessageOf(f, "(no error)");
}

std::string ShellReadsBack(const std::string& words) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string script = "printf %s " + words;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::execlp("bash", "bash", "--norc", "--noprofile", "-c", script.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("bash did not read back: " + words);
  return out;
}

}  // namespace fnrx::test
