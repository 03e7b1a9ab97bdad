// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the DOSBox tests: environment variables set for one test, bounded waits, and a
// look at the test process's children.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "TestSupport.h"
#include "ZombieChildren.h"

namespace fnrx::test {

// The header of a DOS program (MZ, an old-style relocation table offset).
inline std::string DosHeader() {
  std::string mz(64, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  mz[0x18] = 0x1C;
  return mz;
}

// The header of a Windows program (MZ pointing at a PE header).
inline std::string WindowsHeader() {
  std::string h(0x80, '\0');
  h[0] = 'M';
  h[1] = 'Z';
  h[0x18] = 0x40;
  h[0x3C] = 0x40;
  h.replace(0x40, 4, std::string("PE\0\0", 4));
  return h;
}

// Sets environment variables for the life of the guard and restores them afterwards.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  void Save(const std::string& name) {
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Polls until done() holds or timeout passes; the last answer of done().
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Kills (by their ids) the processes whose command line mentions text: what a test that timed
// out leaves running of its own.
inline void KillProcessesMentioning(const std::string& text) {
  for (const std::string& entry : ListNames("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ProcessFile(entry, "cmdline");
    const int pid = std::stoi(entry);
    if (pid != ::getpid() && cmdline.find(text) != std::string::npos) ::kill(pid, SIGKILL);
  }
}

// Waits (bounded) until scratch, where the private folders of the DOSBox starts go, is empty:
// every DOSBox started has ended and its folder is gone. Otherwise kills what is left running of
// those starts and answers false.
inline bool AwaitPrivateFoldersGone(const std::string& scratch) {
  if (WaitFor([&] { return ListNames(scratch).empty(); })) return true;
  KillProcessesMentioning(scratch);
  return false;
}

}  // namespace fnrx::test
