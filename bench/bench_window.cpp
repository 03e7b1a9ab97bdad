// SPDX-License-Identifier: GPL-3.0-or-later
// The map list through the main window: pointing the window's list at a maps directory (the
// model reads it, the window shows its names), against readdir + match + sort; a user's
// selection of another map in folders of growing size; and the Map Preview's paint of a map at
// the DOS game's limits, against one frame's time.
//   fnrx_bench_window [--rounds=N] DATA
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Baselines.h"
#include "BenchFiles.h"
#include "Harness.h"
#include "MapAtLimits.h"
#include "os/Paths.h"
#include "windows/MapPreview.h"
#include "windows/fnrx32u1.h"

int main(int argc, char** argv) {
  using namespace fnrx::bench;
  QApplication app(argc, argv);
  std::string data;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0)
      Rounds() = std::max(1, std::atoi(a.c_str() + 9));
    else
      data = fnrx::ExpandFileName(a);
  }
  if (data.empty()) {
    std::fprintf(stderr, "usage: fnrx_bench_window [--rounds=N] DATA\n");
    return 2;
  }
  const std::string root = data + "/window/";
  const std::string game = root + "game/", empty = data + "/maps-empty/";
  MakeDirs(game);
  MakeDirs(empty);
  for (const char* f : {"USER.CON", "GAME.CON", "DEFS.CON", "BUILD.EXE"}) PutFile(game + f, "x");
  PutFile(root + "FNRX32.INI", game + "\r\n" + empty + "\r\nDUKE\r\n1\r\n");

  PrintTitle("Map list: pointing the main window's list at a maps directory",
             {"Maps (+ other files)", "Main window", "readdir + match + sort", "Ratio", "Target 2×",
              "Cost per map"});
  auto window = std::make_unique<TMain>(root + "FNRX32.INI");
  window->show();
  QApplication::processEvents();
  for (int count : {1000, 10000, 100000}) {
    const std::string dir = data + "/maps-" + std::to_string(count);
    PutMapsDir(dir, count);
    auto point_at = [&](const std::string& maps) {
      window->Logic().State().MapsDir = maps;
      window->Logic().PointMapListAtMapsDir();
      QApplication::processEvents();
    };
    const Result r = Measure({
        {"window", [&] { point_at(dir); }, [&] { point_at(empty); }},
        {"baseline", [&] { ReaddirMatchSort(dir); }},
    });
    const double ratio = r.medians[0] / r.medians[1];
    PrintRow({std::to_string(count) + " (+" + std::to_string((count + 3) / 4) + ")",
              FormatSeconds(r.medians[0]), FormatSeconds(r.medians[1]), FormatRatio(ratio),
              Verdict(ratio, 2.0), FormatSeconds(r.medians[0] / count)});
  }

  // A selection change: the notes of the map shown until now (none typed, so nothing is
  // written), the notes and the fingerprint of the newly selected one. The folder's names are
  // read once for the list; a selection must not cost more in a larger folder.
  PrintTitle("Map list: a user's selection of another map (no notes typed)",
             {"Maps (+ other files)", "Selection change", "Ratio to 1,000 maps", "Target 1.5×"});
  double first = 0;
  for (int count : {1000, 10000, 100000}) {
    const std::string dir = data + "/maps-" + std::to_string(count);
    PutMapsDir(dir, count);
    window->Logic().State().MapsDir = dir;
    window->Logic().PointMapListAtMapsDir();
    fnrx::FileListBox& list = window->MapList();
    int next = 0;
    const Result r = Measure({
        {"select",
         [&] {
           list.UserSelect(1 + next);
           QApplication::processEvents();
         },
         [&] { next = (next + 1) % 64; }},
    });
    if (first == 0) first = r.medians[0];
    const double ratio = r.medians[0] / first;
    PrintRow({std::to_string(count) + " (+" + std::to_string((count + 3) / 4) + ")",
              FormatSeconds(r.medians[0]), FormatRatio(ratio), Verdict(ratio, 1.5)});
  }

  window->Logic().State().MapsDir = empty;
  window->Logic().PointMapListAtMapsDir();
  window.reset();

  // The Map Preview's paint itself (what a frame costs), from the geometry the worker made
  // once: a version 7 map at the DOS game's limits, every wall and sprite in view.
  const std::string map_path = data + "/LIMITS-PAINT.MAP";
  PutFile(map_path, MapAtDosLimits());
  const auto entry = fnrx::MapFactsCache::MakeEntry(map_path, fnrx::MapFileStamp());
  fnrx::MapPictureView view;
  view.SetEntry(entry);
  PrintTitle(
      "Map Preview: one paint of a map at the DOS game's limits (1024 sectors, 8192 "
      "walls, 4096 sprites)",
      {"Picture", "Paint", "Limit", "Target"});
  for (const QSize size : {QSize(512, 512), QSize(1024, 768)}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const Result r = Measure({{"paint", [&] {
                                 QPainter painter(&image);
                                 view.Paint(painter, QRect(QPoint(0, 0), size));
                               }}});
    PrintRow({std::to_string(size.width()) + " × " + std::to_string(size.height()),
              FormatSeconds(r.medians[0]), FormatSeconds(0.016) + " (one frame at 60 Hz)",
              r.medians[0] <= 0.016 ? "met" : "missed"});
  }
  return 0;
}
