// SPDX-License-Identifier: GPL-3.0-or-later
// Host lookups for tests, handed to a check or a launcher by Resolver(): a table of names, or a
// lookup that answers only once the test lets it (a name server that does not answer).
#pragma once

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "netplay/NetworkCheck.h"

namespace fnrx::test {

// Answers from a table; a name not in it is not found.
class TableResolver {
 public:
  explicit TableResolver(std::map<std::string, HostAddresses> table)
      : calls_(std::make_shared<int>(0)) {
    auto calls = calls_;
    resolver_ = [table = std::move(table), calls](const std::string& host, const CancelToken&) {
      ++*calls;
      const auto found = table.find(host);
      if (found != table.end()) return found->second;
      HostAddresses none;
      none.error = EAI_NONAME;
      return none;
    };
  }
  TableResolver(const TableResolver&) = delete;
  TableResolver& operator=(const TableResolver&) = delete;
  const HostResolver& Resolver() const { return resolver_; }
  // Lookups made so far (read once the checks have ended).
  int Calls() const { return *calls_; }

 private:
  std::shared_ptr<int> calls_;
  HostResolver resolver_;
};

// Each lookup waits until Release(), then answers with answer, or until the check that made
// it is dropped (its cancel), as the system's lookup does. Released when it goes.
class HeldResolver {
 public:
  explicit HeldResolver(HostAddresses answer = HostAddresses{})
      : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
    auto state = state_;
    resolver_ = [state](const std::string&, const CancelToken& cancel) {
      std::unique_lock<std::mutex> lock(state->m);
      ++state->held;
      state->cv.notify_all();
      while (!state->released && !cancel.Cancelled())
        state->cv.wait_for(lock, std::chrono::milliseconds(kCancelPollMs));
      if (state->released) return state->answer;
      ++state->cancelled;
      HostAddresses none;
      none.error = EAI_CANCELED;
      return none;
    };
  }
  ~HeldResolver() { Release(); }
  HeldResolver(const HeldResolver&) = delete;
  HeldResolver& operator=(const HeldResolver&) = delete;
  const HostResolver& Resolver() const { return resolver_; }

  void Release() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->released = true;
    state_->cv.notify_all();
  }
  // Lookups that ended by their check's cancel, not by Release().
  int Cancelled() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->cancelled;
  }
  // Waits until a lookup is being held (at most timeout); true when one is.
  bool AwaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(state_->m);
    return state_->cv.wait_for(lock, timeout, [this] { return state_->held > 0; });
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    int held = 0;
    int cancelled = 0;
    HostAddresses answer;
  };
  std::shared_ptr<State> state_;
  HostResolver resolver_;
};

}  // namespace fnrx::test
