// SPDX-License-Identifier: GPL-3.0-or-later
// The one way work leaves the caller's thread. A Task runs one function on a thread of its own
// and is always joined: its owner going away cancels the work and waits for it, so nothing the
// work does (a file written into the player's folders, say) can happen after its owner is gone.
// The work is handed a CancelToken and looks at it often: every wait it makes is bounded by
// kCancelPollMs at a time, so a cancel takes effect within about that long. The owner learns
// the result on its own thread by asking Done() (from a timer it runs anyway) and taking it;
// nothing calls back into the owner from the worker.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace fnrx {

// The longest a cancellable wait sleeps before it looks at its token again.
constexpr int kCancelPollMs = 50;

// Whether the owner of some work wants it to stop. Set once, never cleared; safe from any
// thread (and from a signal handler: the flag is a lock-free atomic).
class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  void Cancel() { cancelled_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> cancelled_{false};
};

// True when token is given and cancelled (work that may run without a token passes nullptr).
inline bool IsCancelled(const CancelToken* token) {
  return token != nullptr && token->Cancelled();
}

// One piece of work of result R on a thread of its own (see the top of this file).
template <typename R>
class Task {
 public:
  using Work = std::function<R(const CancelToken& cancel)>;

  explicit Task(Work work) {
    // Started last, once everything the thread touches exists.
    thread_ = std::thread([this, work = std::move(work)] { Run(work); });
  }
  // Cancels the work and waits for it to end.
  ~Task() {
    Cancel();
    if (thread_.joinable()) thread_.join();
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Asks the work to stop; it ends at its next look at the token. Its result still comes.
  void Cancel() { token_.Cancel(); }

  // True once the work has ended (its result is there).
  bool Done() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  // The work's result, once Done(), taken out (a second call has none: std::nullopt). What
  // the work threw is thrown here instead, on the owner's thread.
  std::optional<R> TakeResult() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_) return std::nullopt;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return std::exchange(result_, std::nullopt);
  }

  // Waits for the work to end, without asking it to stop, and takes its result as
  // TakeResult does.
  std::optional<R> WaitForResult() {
    if (thread_.joinable()) thread_.join();
    return TakeResult();
  }

 private:
  void Run(const Work& work) {
    std::optional<R> result;
    std::exception_ptr error;
    try {
      result.emplace(work(token_));
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
    error_ = error;
    done_ = true;
  }

  CancelToken token_;
  mutable std::mutex mutex_;
  bool done_ = false;
  std::optional<R> result_;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace fnrx
