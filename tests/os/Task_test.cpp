// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the caller's thread: its result comes back to the owner, what it throws too, and an
// owner that goes away stops the work and waits for it, leaving no thread behind.
#include "os/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "ThreadCount.h"

namespace fnrx {
namespace {

// Waits until the task is done, generously: on a busy machine a short piece of work still
// ends far sooner.
template <typename R>
bool AwaitDone(const Task<R>& task) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!task.Done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Task, TheResultComesBackToTheOwnerOnce) {
  Task<std::string> task([](const CancelToken&) { return std::string("answer"); });
  ASSERT_TRUE(AwaitDone(task));
  EXPECT_EQ(task.TakeResult(), std::optional<std::string>("answer"));
  // Taken out: a second look finds nothing.
  EXPECT_EQ(task.TakeResult(), std::nullopt);
}

TEST(Task, NothingIsTakenBeforeTheWorkHasEnded) {
  std::atomic<bool> go{false};
  Task<int> task([&go](const CancelToken& cancel) {
    while (!go && !cancel.Cancelled()) std::this_thread::yield();
    return 7;
  });
  EXPECT_FALSE(task.Done());
  EXPECT_EQ(task.TakeResult(), std::nullopt);
  go = true;
  ASSERT_TRUE(AwaitDone(task));
  EXPECT_EQ(task.TakeResult(), std::optional<int>(7));
}

TEST(Task, WhatTheWorkThrowsIsThrownToTheOwner) {
  Task<int> task([](const CancelToken&) -> int { throw std::runtime_error("no map"); });
  ASSERT_TRUE(AwaitDone(task));
  EXPECT_THROW(
      {
        try {
          (void)task.TakeResult();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "no map");
          throw;
        }
      },
      std::runtime_error);
}

TEST(Task, AnOwnerThatGoesAwayStopsTheWorkAndWaitsForIt) {
  const int threads_before = test::ThreadCount();
  std::atomic<bool> started{false}, saw_cancel{false}, ended{false};
  {
    Task<int> task([&](const CancelToken& cancel) {
      started = true;
      // Work that would go on for ever but looks at its token.
      while (!cancel.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_cancel = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ended = true;
      return 0;
    });
    while (!started) std::this_thread::yield();
    EXPECT_FALSE(task.Done());
  }
  // The destructor returned only once the work had ended: nothing of it runs on.
  EXPECT_TRUE(saw_cancel);
  EXPECT_TRUE(ended);
  EXPECT_EQ(test::ThreadCount(), threads_before);
}

TEST(Task, ACancelledTaskStillEndsWithTheResultItsWorkGives) {
  Task<std::string> task([](const CancelToken& cancel) {
    while (!cancel.Cancelled()) std::this_thread::yield();
    return std::string("stopped");
  });
  task.Cancel();
  ASSERT_TRUE(AwaitDone(task));
  EXPECT_EQ(task.TakeResult(), std::optional<std::string>("stopped"));
}

}  // namespace
}  // namespace fnrx
