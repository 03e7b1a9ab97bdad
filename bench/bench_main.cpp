// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's benchmarks, each measured side by side with its baseline in the same run:
//   fnrx_bench maplist  DATA            the map list model against readdir + match + sort
//   fnrx_bench addmaps  DATA            adding a 10 MiB .zip of maps against bsdtar -x
//   fnrx_bench copy     DATA            CopyToPath against an 8192-byte read/write loop and cp
//   fnrx_bench rewrite  DATA FIXTURES   RewriteGameConfig against copying the same bytes
//   fnrx_bench maps     DATA            a map's facts against reading its bytes; its picture
//   fnrx_bench exchange DATA            the map exchange on 127.0.0.1 against curl of the same URLs
//   fnrx_bench plan     DATA            the plan of a start whose map is gone against one
//                                       reading of its folder
//   fnrx_bench startup  DATA PROGRAM BARE PROBE
//                                       the program from exec to its end against a bare window
// DATA is a scratch directory for the files; --rounds=N sets the rounds (default 7).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Baselines.h"
#include "BenchAddMaps.h"
#include "BenchExchange.h"
#include "BenchFiles.h"
#include "FmxUtils.h"
#include "Harness.h"
#include "MapAtLimits.h"
#include "launcher/Commands.h"
#include "launcher/FileListBox.h"
#include "launcher/GameConfig.h"
#include "launcher/LauncherState.h"
#include "maps/MapFacts.h"
#include "maps/MapPicture.h"
#include "maps/MapReader.h"
#include "os/Paths.h"
#include "start/StartPlan.h"

namespace fnrx::bench {
namespace {

// ---------------------------------------------------------------------------------------------
// Map list

void BenchMapList(const std::string& data) {
  PrintTitle("Map list: pointing the list at a maps directory (model alone)",
             {"Maps (+ other files)", "FileListBox", "readdir + match + sort", "Ratio",
              "Target 1.2×", "Cost per map", "Baseline with a stat() per match"});
  const std::string empty = data + "/maps-empty";
  MakeDirs(empty);
  for (int count : {1000, 10000, 100000}) {
    const std::string dir = data + "/maps-" + std::to_string(count);
    PutMapsDir(dir, count);
    std::unique_ptr<FileListBox> list;
    std::size_t listed = 0, expected = 0;
    const Result r = Measure({
        {"model",
         [&] {
           list->SetDirectory(dir);
           listed = list->Items().size();
         },
         [&] {
           // A list that shows another directory, as after start-up; pointing it at the maps
           // directory reads that directory anew.
           list = std::make_unique<FileListBox>(empty, "*.MAP");
           list->EnsureCreated();
         }},
        {"baseline", [&] { expected = ReaddirMatchSort(dir).size(); }},
        {"baseline+stat",
         [&] {
           // What a file-type test of every listed name adds to the baseline.
           struct stat st;
           for (const std::string& name : ReaddirMatchSort(dir))
             stat((dir + "/" + name).c_str(), &st);
         }},
    });
    if (listed != expected)
      std::fprintf(stderr, "map list: %zu listed, %zu expected\n", listed, expected);
    const double ratio = r.medians[0] / r.medians[1];
    PrintRow({std::to_string(count) + " (+" + std::to_string((count + 3) / 4) + ")",
              FormatSeconds(r.medians[0]), FormatSeconds(r.medians[1]), FormatRatio(ratio),
              Verdict(ratio, 1.2), FormatSeconds(r.medians[0] / count),
              FormatSeconds(r.medians[2])});
  }
}

// ---------------------------------------------------------------------------------------------
// Plan

// The start Launch plans (for its tooltip, the check before its first step and the start) when
// the selected map was deleted meanwhile and its name holds 127 words: every run of the words
// is tried as a file name and looked for without regard to case, in a folder of many maps.
void BenchPlan(const std::string& data) {
  PrintTitle("Planning a start whose map of 127 words is gone",
             {"Maps (+ other files)", "Plan, native program", "Plan, DOS program",
              "readdir + match + sort", "Ratio native", "Ratio DOS", "Target 2×"});
  const std::string game = data + "/plan-game";
  MakeDirs(game);
  PutFile(game + "/NATIVE", "#!/bin/sh\n");
  chmod((game + "/NATIVE").c_str(), 0755);
  std::string mz(64, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  PutFile(game + "/DUKE3D.EXE", mz);
  std::string name;
  for (int i = 0; i < 127; ++i) name += (i == 0 ? "w" : " w") + std::to_string(i);
  const StartEnvironment env = StartEnvironmentOfProcess();
  for (int count : {1000, 100000}) {
    const std::string dir = data + "/maps-" + std::to_string(count);
    PutMapsDir(dir, count);
    const std::string params = "-MAP " + dir + "/" + name + ".MAP";
    const Result r = Measure({
        {"native", [&] { PlanStart(game + "/NATIVE", params, game, DosNetworkChoice{}, env); }},
        {"dos", [&] { PlanStart(game + "/DUKE3D.EXE", params, game, DosNetworkChoice{}, env); }},
        {"baseline", [&] { ReaddirMatchSort(dir); }},
    });
    const double native = r.medians[0] / r.medians[2], dos = r.medians[1] / r.medians[2];
    PrintRow({std::to_string(count) + " (+" + std::to_string((count + 3) / 4) + ")",
              FormatSeconds(r.medians[0]), FormatSeconds(r.medians[1]), FormatSeconds(r.medians[2]),
              FormatRatio(native), FormatRatio(dos), Verdict(std::max(native, dos), 2.0)});
  }
}

// ---------------------------------------------------------------------------------------------
// Copy

void BenchCopy(const std::string& data) {
  PrintTitle("CopyToPath", {"File", "CopyToPath", "8192-byte read/write loop", "Ratio",
                            "Target 1.05×", "cp", "Ratio to cp"});
  const std::string dst = data + "/copy-target.MAP";
  for (std::size_t mib : {1, 64, 512}) {
    const std::string src = data + "/copy-source-" + std::to_string(mib) + ".MAP";
    PutSizedFile(src, mib << 20);
    // Each copy starts with no dirty pages of an earlier one still being written back.
    auto remove_target = [&] {
      unlink(dst.c_str());
      sync();
    };
    const Result r = Measure({
        {"CopyToPath", [&] { CopyToPath(src, dst); }, remove_target},
        {"loop", [&] { CopyLoop8192(src, dst); }, remove_target},
        {"cp",
         [&] {
           const std::string cmd = "cp '" + src + "' '" + dst + "'";
           if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
         },
         remove_target},
    });
    remove_target();
    const double ratio = r.medians[0] / r.medians[1];
    PrintRow({std::to_string(mib) + " MiB", FormatSeconds(r.medians[0]),
              FormatSeconds(r.medians[1]), FormatRatio(ratio), Verdict(ratio, 1.05),
              FormatSeconds(r.medians[2]), FormatRatio(r.medians[0] / r.medians[2])});
  }
}

// ---------------------------------------------------------------------------------------------
// Rewrite

// A DUKE3D.CFG of about size bytes: the real sample's lines over and over, keys among them.
std::string SyntheticConfig(const std::string& sample, std::size_t size) {
  std::string out;
  out.reserve(size + sample.size());
  while (out.size() < size) out += sample;
  return out;
}

void BenchRewrite(const std::string& data, const std::string& fixtures) {
  PrintTitle("RewriteGameConfig (COMMIT.DAT, then DUKE3D.CFG)",
             {"Configuration", "RewriteGameConfig", "8192-byte copy of the same bytes", "Ratio",
              "Target 2×", "Copy + fsync + rename + directory fsync", "Ratio to that"});
  const std::string real = fixtures + "/real/duke3d-1.3d-sementsul-mydisk/";
  const std::string commit = ReadAll(real + "COMMIT.DAT");
  const std::string cfg = ReadAll(real + "DUKE3D.CFG");
  struct Case {
    std::string name;
    std::string cfg;
  };
  const Case cases[] = {
      {"real samples (" + std::to_string(commit.size()) + " + " + std::to_string(cfg.size()) +
           " bytes)",
       cfg},
      {"64 MiB synthetic DUKE3D.CFG", SyntheticConfig(cfg, 64u << 20)},
  };
  for (const Case& c : cases) {
    const std::string dir = data + "/rewrite/";
    MakeDirs(dir);
    LauncherState state;
    state.Duke3DDir = dir;
    state.NumPlayers = 4;
    state.PlayerName = "DUKE";
    // Fresh originals, written back to the disk, before each timed call.
    auto put_originals = [&] {
      PutFile(dir + "COMMIT.DAT", commit);
      PutFile(dir + "DUKE3D.CFG", c.cfg);
      sync();
    };
    put_originals();
    if (::chdir(dir.c_str()) != 0) std::abort();
    auto copy_both = [&](bool durable) {
      for (const char* name : {"COMMIT", "DUKE3D"}) {
        const std::string from = dir + name + (name[0] == 'C' ? ".DAT" : ".CFG");
        const std::string to = dir + name + ".NEW";
        CopyLoop8192(from, to);
        if (durable) {
          // What the atomic replacement adds: the copy's data and the directory on the disk.
          int fd = open(to.c_str(), O_RDONLY);
          fsync(fd);
          close(fd);
          rename(to.c_str(), from.c_str());
          fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
          fsync(fd);
          close(fd);
        }
      }
    };
    const Result r = Measure({
        {"rewrite", [&] { RewriteGameConfig(state); }, put_originals},
        {"copy", [&] { copy_both(false); }, put_originals},
        {"copy+fsync+rename", [&] { copy_both(true); }, put_originals},
    });
    const double ratio = r.medians[0] / r.medians[1];
    PrintRow({c.name, FormatSeconds(r.medians[0]), FormatSeconds(r.medians[1]), FormatRatio(ratio),
              Verdict(ratio, 2.0), FormatSeconds(r.medians[2]),
              FormatRatio(r.medians[0] / r.medians[2])});
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up

struct ProcessRun {
  double seconds = 0;
  // From the probe's closing of the window to the process's end: the shut-down.
  double shutdown_seconds = 0;
  long max_rss_kib = 0;
  std::string report;
};

// Runs program from exec to its end with the window probe loaded, which closes its window once
// it is shown and the event loop is idle.
ProcessRun RunProgram(const std::string& program, const std::string& probe,
                      const std::string& report_path) {
  unlink(report_path.c_str());
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_PRELOAD", probe.c_str(), 1);
    setenv("FNRX_PROBE_REPORT", report_path.c_str(), 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.max_rss_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "%s ended with status %d\n", program.c_str(), status);
  if (access(report_path.c_str(), F_OK) == 0) run.report = ReadAll(report_path);
  // The probe's "closing NS" line is on the steady clock's own time line (CLOCK_MONOTONIC).
  const std::size_t at = run.report.find("closing ");
  if (at != std::string::npos) {
    const long long closing_ns = std::atoll(run.report.c_str() + at + 8);
    const long long end_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
    run.shutdown_seconds = static_cast<double>(end_ns - closing_ns) / 1e9;
  }
  return run;
}

// A game directory, a maps directory of count maps and the program beside its settings file.
std::string PutLauncherInstall(const std::string& data, const std::string& program, int count) {
  const std::string root = data + "/startup-" + std::to_string(count);
  const std::string game = root + "/game/", maps = root + "/maps-" + std::to_string(count) + "/";
  MakeDirs(root + "/bin");
  MakeDirs(game);
  for (const char* f : {"DUKE3D.EXE", "COMMIT.EXE", "SETUP.EXE", "BUILD.EXE"})
    PutFile(game + f, "#!/bin/sh\n");
  PutFile(game + "COMMIT.DAT", "NUMPLAYERS = 1\r\n");
  PutFile(game + "DUKE3D.CFG", "NumberPlayers = 1\r\nPlayerName = \"DUKE\"\r\n");
  PutSizedFile(game + "USER.CON", 36000);
  PutSizedFile(game + "GAME.CON", 150000);
  PutSizedFile(game + "DEFS.CON", 30000);
  PutMapsDir(root + "/maps-" + std::to_string(count), count);
  const std::string exe = root + "/bin/fnrx32";
  PutFile(exe, ReadAll(program));
  chmod(exe.c_str(), 0755);
  PutFile(root + "/bin/FNRX32.INI", game + "\r\n" + maps + "\r\nDUKE\r\n1\r\n");
  return exe;
}

// The median of what each round gave, without the warm-up round's figure (the first).
double MedianAfterWarmUp(const std::vector<double>& v) {
  return v.size() > 1 ? Median(std::vector<double>(v.begin() + 1, v.end())) : Median(v);
}

long MedianLong(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BenchStartUp(const std::string& data, const std::string& program, const std::string& bare,
                  const std::string& probe) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  PrintTitle(std::string("Start-up to an idle window and shut-down (Qt platform: ") +
                 (platform ? platform : "xcb") + ")",
             {"Maps", "fnrx32", "Bare window", "Ratio", "Target",
              "Of which shut-down: fnrx32 / bare window", "Peak memory fnrx32",
              "Peak memory bare window"});
  const std::string report = data + "/probe-report.txt";
  for (int count : {100, 10000, 100000}) {
    const std::string exe = PutLauncherInstall(data, program, count);
    std::vector<long> rss_launcher, rss_bare;
    std::vector<double> shutdown_launcher, shutdown_bare;
    std::string launcher_report, bare_report;
    const Result r = Measure({
        {"fnrx32",
         [&] {
           ProcessRun run = RunProgram(exe, probe, report);
           rss_launcher.push_back(run.max_rss_kib);
           shutdown_launcher.push_back(run.shutdown_seconds);
           launcher_report = run.report;
         }},
        {"bare",
         [&] {
           ProcessRun run = RunProgram(bare, probe, report);
           rss_bare.push_back(run.max_rss_kib);
           shutdown_bare.push_back(run.shutdown_seconds);
           bare_report = run.report;
         }},
    });
    // Each run must have shown its window and no error box.
    for (const std::string* rep : {&launcher_report, &bare_report}) {
      if (rep->find("shown") == std::string::npos || rep->find("box") != std::string::npos)
        std::fprintf(stderr, "start-up run did not show a clean window:\n%s\n", rep->c_str());
    }
    const double target = count <= 100 ? 1.15 : count <= 10000 ? 1.3 : 2.0;
    const double ratio = r.medians[0] / r.medians[1];
    char target_text[32];
    std::snprintf(target_text, sizeof target_text, "%.2f× %s", target,
                  ratio <= target ? "yes" : "**no**");
    PrintRow({std::to_string(count), FormatSeconds(r.medians[0]), FormatSeconds(r.medians[1]),
              FormatRatio(ratio), target_text,
              FormatSeconds(MedianAfterWarmUp(shutdown_launcher)) + " / " +
                  FormatSeconds(MedianAfterWarmUp(shutdown_bare)),
              std::to_string(MedianLong(rss_launcher) / 1024) + " MiB",
              std::to_string(MedianLong(rss_bare) / 1024) + " MiB"});
  }
}

// ---------------------------------------------------------------------------------------------
// Maps

void BenchMaps(const std::string& data) {
  const std::string path = data + "/LIMITS.MAP";
  PutFile(path, MapAtDosLimits());
  PrintTitle(
      "Map facts: a version 7 map at the DOS game's limits (1024 sectors, 8192 walls, "
      "4096 sprites)",
      {"Work", "Time", "Baseline", "Ratio or limit", "Target"});
  std::size_t got = 0;
  const MapData map = ReadMapFile(path);
  if (map.kind != MapKind::kMap || !DosGameRefusal(map).empty())
    throw std::runtime_error("the benchmark's map does not read as a loadable map: " + map.problem);
  int monsters = 0;
  const Result r = Measure({
      {"facts", [&] { monsters = ReadMapFacts(path).monsters_at_skill[3]; }},
      {"read bytes",
       [&] {
         // The baseline: the file's bytes into a buffer of its size, nothing more.
         const int fd = open(path.c_str(), O_RDONLY);
         struct stat st;
         fstat(fd, &st);
         const std::size_t room = static_cast<std::size_t>(st.st_size) + 1;
         std::unique_ptr<char[]> bytes(new char[room]);
         ssize_t n;
         got = 0;
         while ((n = read(fd, bytes.get() + got, room - got)) > 0)
           got += static_cast<std::size_t>(n);
         close(fd);
       }},
  });
  if (monsters == 0 || got == 0) std::fprintf(stderr, "maps: nothing measured\n");
  const double ratio = r.medians[0] / r.medians[1];
  PrintRow({"read + facts", FormatSeconds(r.medians[0]), FormatSeconds(r.medians[1]) + " (read)",
            FormatRatio(ratio), Verdict(ratio, 2.0)});
  std::size_t segments = 0;
  const Result p =
      Measure({{"picture", [&] { segments = PictureOf(map, 512, 512).segments.size(); }}});
  if (segments == 0) std::fprintf(stderr, "maps: no picture\n");
  // The geometry only; the paint is measured by fnrx_bench_window.
  PrintRow({"picture geometry 512 × 512", FormatSeconds(p.medians[0]), "–",
            FormatSeconds(0.016) + " limit", p.medians[0] <= 0.016 ? "met" : "missed"});
}

}  // namespace
}  // namespace fnrx::bench

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0)
      fnrx::bench::Rounds() = std::max(1, std::atoi(a.c_str() + 9));
    else
      args.push_back(a);
  }
  auto usage = [] {
    std::fprintf(
        stderr,
        "usage: fnrx_bench [--rounds=N] maplist DATA | maps DATA | addmaps DATA | copy DATA"
        " | exchange DATA | plan DATA | rewrite DATA FIXTURES"
        " | startup DATA PROGRAM BARE PROBE\n");
    return 2;
  };
  if (args.size() < 2) return usage();
  const std::string& what = args[0];
  const std::string data = fnrx::ExpandFileName(args[1]);
  fnrx::bench::MakeDirs(data);
  try {
    if (what == "maplist") {
      fnrx::bench::BenchMapList(data);
    } else if (what == "maps") {
      fnrx::bench::BenchMaps(data);
    } else if (what == "exchange") {
      fnrx::bench::BenchExchange(data);
    } else if (what == "addmaps") {
      fnrx::bench::BenchAddMaps(data);
    } else if (what == "copy") {
      fnrx::bench::BenchCopy(data);
    } else if (what == "plan") {
      fnrx::bench::BenchPlan(data);
    } else if (what == "rewrite" && args.size() == 3) {
      fnrx::bench::BenchRewrite(data, args[2]);
    } else if (what == "startup" && args.size() == 5) {
      fnrx::bench::BenchStartUp(data, args[2], args[3], args[4]);
    } else {
      return usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fnrx_bench %s: %s\n", what.c_str(), e.what());
    return 1;
  }
  return 0;
}
