// SPDX-License-Identifier: GPL-3.0-or-later
#include "start/Run.h"

#include <utility>

namespace fnrx {

Run::~Run() {
  End();
}

void Run::Watch(std::unique_ptr<RunWatch> watch) {
  if (watch) watches_.push_back(std::move(watch));
}

void Run::Attach(std::unique_ptr<RunPart> part) {
  if (!part) return;
  // End does its work only once, so a part stored now would never be stopped.
  if (ended_) {
    part->Stop();
    return;
  }
  parts_.push_back(std::move(part));
}

std::vector<std::string> Run::Poll() {
  std::vector<std::string> failures;
  if (ended_) return failures;
  for (const std::unique_ptr<RunWatch>& watch : watches_) {
    // Read before polling, so a watch that failed in an earlier call is not reported again.
    const bool had_verdict = watch->Verdict() != RunWatch::State::kWatching;
    if (watch->Poll() == RunWatch::State::kFailed && !had_verdict)
      failures.push_back(watch->Message());
  }
  // Running is false without watches, so a run holding only parts would otherwise end at its first
  // poll.
  if (!watches_.empty() && !Running()) End();
  return failures;
}

bool Run::Watching() const {
  for (const std::unique_ptr<RunWatch>& watch : watches_)
    if (watch->Verdict() == RunWatch::State::kWatching) return true;
  return false;
}

bool Run::Running() const {
  for (const std::unique_ptr<RunWatch>& watch : watches_)
    if (!watch->Ended()) return true;
  return false;
}

void Run::StopParts() {
  // The last attached may rely on what was attached before it.
  while (!parts_.empty()) {
    // Off the list before Stop, and destroyed before the next part's turn.
    std::unique_ptr<RunPart> part = std::move(parts_.back());
    parts_.pop_back();
    part->Stop();
  }
}

void Run::End() {
  if (ended_) return;
  // Set first, so that during StopParts a nested End returns and a newly attached part is stopped,
  // not stored.
  ended_ = true;
  StopParts();
  watches_.clear();
}

}  // namespace fnrx
