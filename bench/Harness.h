// SPDX-License-Identifier: GPL-3.0-or-later
// A small harness for side-by-side timings: each case runs its candidate and its baselines in
// turn, several rounds, after one warm-up round; it reports the median of each and the ratio of
// the candidate's median to the first baseline's, as rows of a Markdown table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fnrx::bench {

inline int& Rounds() {
  static int rounds = 7;
  return rounds;
}

// Seconds one call of f takes.
inline double TimeOnce(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A timed variant of a case. prepare runs before every timed call and is not timed.
struct Variant {
  std::string name;
  std::function<void()> run;
  std::function<void()> prepare = [] {};
};

struct Result {
  std::vector<double> medians;  // one per variant, in seconds
};

// Runs every variant once to warm up, then Rounds() rounds of all variants in turn.
inline Result Measure(const std::vector<Variant>& variants) {
  std::vector<std::vector<double>> times(variants.size());
  for (const Variant& v : variants) {
    v.prepare();
    v.run();
  }
  for (int round = 0; round < Rounds(); ++round) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      variants[i].prepare();
      times[i].push_back(TimeOnce(variants[i].run));
    }
  }
  Result r;
  for (const auto& t : times) r.medians.push_back(Median(t));
  return r;
}

inline std::string FormatSeconds(double s) {
  char buf[64];
  if (s < 1e-3)
    std::snprintf(buf, sizeof buf, "%.1f µs", s * 1e6);
  else if (s < 1)
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.3f s", s);
  return buf;
}

inline std::string FormatRatio(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f×", r);
  return buf;
}

// "yes" when ratio is within target (target <= 0: no target).
inline std::string Verdict(double ratio, double target) {
  if (target <= 0) return "—";
  return ratio <= target ? "yes" : "**no**";
}

inline void PrintTitle(const std::string& title, const std::vector<std::string>& columns) {
  std::printf("\n### %s\n\n|", title.c_str());
  for (const auto& c : columns) std::printf(" %s |", c.c_str());
  std::printf("\n|");
  for (std::size_t i = 0; i < columns.size(); ++i) std::printf("---|");
  std::printf("\n");
  std::fflush(stdout);
}

inline void PrintRow(const std::vector<std::string>& cells) {
  std::printf("|");
  for (const auto& c : cells) std::printf(" %s |", c.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace fnrx::bench
