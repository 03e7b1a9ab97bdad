// SPDX-License-Identifier: GPL-3.0-or-later
#include "start/ProgramStarter.h"

#include <cstdint>

#include "os/FileHandle.h"
#include "os/FileInfo.h"
#include "os/Paths.h"
#include "start/StartPlan.h"

namespace fnrx {

namespace {

uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void SystemStarter::Start(const StartPlan& plan, Run& run) {
  // A plan without a program is a command that names none: nothing to start.
  if (plan.file.empty()) return;
  ExecuteStart(plan, run, watch_seconds_);
}

std::string SystemStarter::CannotStart(const StartPlan& plan) const {
  if (plan.file.empty()) return std::string();
  return plan.failure;
}

std::vector<std::string> SplitCommandLine(const std::string& params) {
  std::vector<std::string> args;
  const std::size_t n = params.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && (params[i] == ' ' || params[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      const char c = params[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t end = i;
        while (end < n && params[end] == '\\') ++end;
        const std::size_t count = end - i;
        if (end < n && params[end] == '"') {
          // Backslashes count only before a quote: each pair is one backslash, and an odd
          // one left over makes the quote a literal character.
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg.push_back('"');
            i = end + 1;
          } else {
            i = end;
          }
        } else {
          arg.append(count, '\\');
          i = end;
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && params[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

ProgramKind ClassifyProgram(const std::string& path) {
  const std::string real = ResolveCase(path);
  const PathStatus status = StatusOf(real);
  if (status.kind == PathStatus::Kind::kMissing) return ProgramKind::kMissing;
  if (!status.IsRegularFile()) return ProgramKind::kUnknown;
  FileHandle file = FileHandle::OpenForReading(real);
  if (!file.IsOpen()) return ProgramKind::kUnknown;
  unsigned char head[64] = {};
  const std::size_t got = file.ReadAt(reinterpret_cast<char*>(head), sizeof head, 0);

  ProgramKind kind = ProgramKind::kUnknown;
  if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
    kind = ProgramKind::kDos;
    // A new-style header (relocation table at 0x40 or later) points at a PE or NE header for
    // Windows programs; DOS-extended programs such as the game's own (LE) stay DOS programs.
    if (got >= 0x40 && Le16(head + 0x18) >= 0x40) {
      unsigned char sig[4] = {};
      const uint32_t offset = Le32(head + 0x3C);
      if (offset >= 0x40 && file.ReadAt(reinterpret_cast<char*>(sig), sizeof sig, offset) >= 2) {
        if ((sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0) ||
            (sig[0] == 'N' && sig[1] == 'E'))
          kind = ProgramKind::kWindows;
      }
    }
  } else if (status.MarkedExecutable()) {
    const bool elf =
        got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
    if (elf || script) kind = ProgramKind::kNative;
  }
  return kind;
}

}  // namespace fnrx
